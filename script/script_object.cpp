#include "script/script_object.h"

#include "script/script_engine.h"

namespace brainmark {

ScriptObject::ScriptObject(ScriptEngine& owner) : engine(&owner) {
    properties.setVersion(owner.nextTableVersion());
}

ScriptObject::~ScriptObject() {
    removeAllProperties();
    engine->destroyCode(this);
}

PropertyNode* ScriptObject::getOwn(const Name* name) const {
    return name ? properties.find(name, engine->caseSensitive()) : nullptr;
}

PropertyNode* ScriptObject::getOwn(std::string_view name) const {
    return getOwn(engine->names.intern(name).get());
}

PropertyNode* ScriptObject::createNode(const Name* name, uint8_t flags) {
    PropertyNode* node = engine->nodePool_.create();
    if (!node) return nullptr;
    node->name = name;
    engine->names.retain(name);
    node->flags = flags;
    if (!properties.insert(node)) {
        freeNode(node);
        return nullptr;
    }
    properties.setVersion(engine->nextTableVersion());
    return node;
}

void ScriptObject::freeNode(ScriptEngine& engine, PropertyNode* node) {
    if (node->changed) engine.unmarkChanged(node);
    const Name* name = node->name;
    engine.nodePool_.destroy(node);
    engine.names.release(name);
}

void ScriptObject::removeAllProperties() {
    // The table lets go of all its nodes at once and is empty while they are freed: freeing a value
    // may run finalizers, and may even end this object.
    ScriptEngine& owner = *engine;
    PropertyNode* node = properties.takeAll();
    if (!node) return;
    properties.setVersion(owner.nextTableVersion());
    while (node) {
        PropertyNode* next = node->next;
        freeNode(owner, node);
        node = next;
    }
}

void ScriptObject::giveBindingPath(PropertyNode* node) {
    if (node->value.bindingPath()) return;
    node->value.setBindingPath(engine->hooks->variablePath(*engine, this, node->name));
}

void ScriptObject::storeLength() {
    const Name* name = engine->common.length.get();
    PropertyNode* node = getOwn(name);
    if (!node && !(node = createNode(name, PropertyNode::kDontEnum | PropertyNode::kDontDelete))) return;
    node->value.assignKeepPath(ScriptValue::number(length));
    node->wrapperCache.clear();
}

namespace {
int32_t clampLength(int64_t length) {
    return length < 0                               ? 0
           : length > ScriptObject::kMaxArrayLength ? ScriptObject::kMaxArrayLength
                                                    : static_cast<int32_t>(length);
}
}  // namespace

void ScriptObject::setLength(int32_t newLength) {
    newLength = clampLength(newLength);
    // Walking the properties rather than the indices keeps shrinking a huge sparse array cheap.
    if (isArray() && newLength < length) {
        for (PropertyNode* node = properties.first(); node;) {
            PropertyNode* next = node->next;
            int32_t index = node->name->arrayIndex;
            if (index >= newLength && index < length && !(node->flags & PropertyNode::kDontDelete)) {
                properties.remove(node);
                properties.setVersion(engine->nextTableVersion());
                freeNode(node);
            }
            node = next;
        }
    }
    length = newLength;
    storeLength();
}

bool ScriptObject::setProperty(const Name* name, const ScriptValue& value, bool scriptSet, uint8_t flags) {
    if (!name || name->view().empty()) return false;
    PropertyNode* node = getOwn(name);
    // A read-only property refuses the store before the store can change the array's length.
    if (node && (node->flags & PropertyNode::kReadOnly)) return false;
    if (isArray()) {
        if (name->leadingInteger != Name::kNoInteger && name->leadingInteger >= length &&
            name->leadingInteger < kMaxArrayLength) {
            length = static_cast<int32_t>(name->leadingInteger + 1);
            storeLength();
        } else if (engine->common.length && name->group == engine->common.length->group) {
            // The value may live in an element that the shrink deletes.
            ScriptValue kept = value;
            setLength(clampLength(toInteger(*engine, kept)));
            // The store itself then goes ahead as for any property, with the value as given.
            node = getOwn(name);
            if (!node && !(node = createNode(name, flags))) return false;
            node->value.assignKeepPath(kept);
            node->wrapperCache.clear();
            return true;
        }
    }
    if (!node && !(node = createNode(name, flags))) return false;
    node->value.assignKeepPath(value);
    node->wrapperCache.clear();
    if (isClipTable()) {
        giveBindingPath(node);
        engine->markChanged(node);
        if (scriptSet) node->flags |= PropertyNode::kScriptStored;
    }
    return true;
}

bool ScriptObject::addProperty(const Name* name, const ScriptValue& value) {
    PropertyNode* node = name ? createNode(name, 0) : nullptr;
    if (!node) return false;
    node->value.assignKeepPath(value);
    return true;
}

bool ScriptObject::setProperty(std::string_view name, const ScriptValue& value, bool scriptSet,
                               uint8_t flags) {
    NameRef interned = engine->names.intern(name);
    return setProperty(interned.get(), value, scriptSet, flags);
}

bool ScriptObject::deleteProperty(const Name* name) {
    PropertyNode* node = getOwn(name);
    if (!node || (node->flags & PropertyNode::kDontDelete)) return false;
    NameRef kept = engine->names.share(node->name);
    properties.remove(node);
    properties.setVersion(engine->nextTableVersion());
    freeNode(node);
    if (isClipTable()) engine->hooks->variableDeleted(*engine, this, kept.get());
    return true;
}

bool ScriptObject::deleteProperty(std::string_view name) {
    return deleteProperty(engine->names.intern(name).get());
}

ScriptObject* ScriptObject::prototypeObject() const {
    PropertyNode* node = getOwn(engine->common.proto.get());
    return node ? node->value.asObject() : nullptr;
}

bool ScriptObject::missesByOwnPropertiesOnlyCheck() const {
    if (clip || textPath) return false;
    const Name* proto = engine->common.proto.get();
    // Without a match in any case there is none in either mode, so the answer holds for the version.
    if (!properties.find(proto, false)) {
        noPrototypeVersion_ = properties.version();
        return true;
    }
    return !getOwn(proto);
}

bool ScriptObject::getMember(const Name* name, ScriptValue& out) {
    if (!name) return false;
    const CommonNames& common = engine->common;
    ScriptObject* object = this;
    for (int links = 0; links <= kMaxPrototypeLinks; ++links) {
        if (PropertyNode* node = object->getOwn(name)) {
            if (object->isClipTable()) object->giveBindingPath(node);
            out = node->value;
            return true;
        }
        ScriptHooks& hooks = *engine->hooks;
        if (!engine->compatMode && object->isClipTable() && hooks.clipMember(*engine, object, name, out))
            return true;
        if (object->textPath && ((common.scroll && name->group == common.scroll->group) ||
                                 (common.maxscroll && name->group == common.maxscroll->group))) {
            if (hooks.textScroll(*engine, object->textPath.view(), name, out)) return true;
        }
        if (engine->compatMode) return false;
        PropertyNode* proto = object->getOwn(common.proto.get());
        if (!proto && object->isClipTable()) {
            object->setPrototypeFrom(common.movieClip.get());
            proto = object->getOwn(common.proto.get());
        }
        if (!proto || !proto->value.isObject()) return false;
        object = proto->value.asObject();
    }
    return false;
}

bool ScriptObject::getMember(std::string_view name, ScriptValue& out) {
    NameRef interned = engine->names.intern(name);
    return getMember(interned.get(), out);
}

bool ScriptObject::setMember(const Name* name, const ScriptValue& value) {
    if (!name) return false;
    const CommonNames& common = engine->common;
    if (textPath && common.scroll && name->group == common.scroll->group &&
        engine->hooks->setTextScroll(*engine, textPath.view(), value)) {
        return true;
    }
    if (isClipTable() && name->view().starts_with('_') &&
        engine->hooks->setClipProperty(*engine, this, name, value)) {
        return true;
    }
    return setProperty(name, value, true, 0);
}

bool ScriptObject::setMember(std::string_view name, const ScriptValue& value) {
    NameRef interned = engine->names.intern(name);
    return setMember(interned.get(), value);
}

void ScriptObject::enumerateNames() {
    ScriptObject* object = this;
    for (int links = 0; object && links <= kMaxPrototypeLinks; ++links) {
        for (PropertyNode* node = object->properties.first(); node; node = node->next) {
            if (node->flags & PropertyNode::kDontEnum) continue;
            if (!engine->stack.push(ScriptValue::string(StringRef::share(node->name->text)))) return;
        }
        object = object->prototypeObject();
    }
}

bool ScriptObject::setPrototypeFrom(const Name* constructorName) {
    if (!engine->globals || !constructorName) return false;
    PropertyNode* constructor = engine->globals->getOwn(constructorName);
    if (!constructor || !constructor->value.isObject()) return false;
    PropertyNode* prototype = constructor->value.asObject()->getOwn(engine->common.prototype.get());
    if (!prototype) return false;
    ScriptValue constructorValue = constructor->value;
    ScriptValue prototypeValue = prototype->value;
    constexpr uint8_t kHidden = PropertyNode::kDontEnum | PropertyNode::kDontDelete;
    setProperty(engine->common.constructor.get(), constructorValue, false, kHidden);
    setProperty(engine->common.proto.get(), prototypeValue, false, kHidden);
    return true;
}

void ScriptObject::dropValueRef() {
    if (valueRefs) --valueRefs;
    if (!valueRefs && !rootRefs && !clip && !mark) engine->scheduleDestroy(this);
}

void ScriptObject::dropRootRef() {
    if (rootRefs) --rootRefs;
    if (!valueRefs && !rootRefs && !clip && !mark) engine->scheduleDestroy(this);
}

}  // namespace brainmark
