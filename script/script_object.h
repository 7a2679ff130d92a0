#pragma once

#include <cstdint>
#include <string_view>

#include "script/name_table.h"
#include "script/property_table.h"
#include "script/script_function.h"
#include "script/script_value.h"

namespace brainmark {

class ScriptEngine;
struct DisplayObject;

// A script object: properties with flags in insertion order, an optional prototype ("__proto__"), array
// length, and for functions the script definition or the native routine. Clips own one as their
// variable table (`clip` set); scripts only ever see such a table as a clip reference.
class ScriptObject {
  public:
    // Lookups and enumerations follow at most this many "__proto__" links, so a cycle ends.
    static constexpr int kMaxPrototypeLinks = 256;
    // Array lengths stay within 0 .. kMaxArrayLength, so an index + 1 never overflows.
    static constexpr int32_t kMaxArrayLength = INT32_MAX;

    using Finalizer = void (*)(void* data);

    explicit ScriptObject(ScriptEngine& owner);
    ~ScriptObject();
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    bool isArray() const { return length >= 0; }
    bool isClipTable() const { return clip != nullptr; }
    bool isFunction() const { return code != nullptr || nativeRoutine != nullptr; }

    // Own properties, without prototypes or clip members.
    PropertyNode* getOwn(const Name* name) const;
    PropertyNode* getOwn(std::string_view name) const;
    // Stores a value; `flags` apply when the property is new, `scriptSet` marks a clip variable as
    // stored by a script. False for an empty name, a read-only property, or no memory.
    bool setProperty(const Name* name, const ScriptValue& value, bool scriptSet = false, uint8_t flags = 0);
    bool setProperty(std::string_view name, const ScriptValue& value, bool scriptSet = false,
                     uint8_t flags = 0);
    // The store of a name the object does not have yet, into an object that is no clip's table and
    // whose length the name does not touch (a call's fresh locals and arguments), without the
    // lookup and the special cases setProperty has to make.
    bool addProperty(const Name* name, const ScriptValue& value);
    // False when there is no such property or it cannot be deleted.
    bool deleteProperty(const Name* name);
    bool deleteProperty(std::string_view name);

    // The member lookup of scripts: own properties, then clip members and text-field scrolling, then
    // (outside compatMode) the prototype chain.
    bool getMember(const Name* name, ScriptValue& out);
    bool getMember(std::string_view name, ScriptValue& out);
    // What getMember gives for a property found among the object's own.
    void readOwn(PropertyNode* node, ScriptValue& out) {
        if (isClipTable()) giveBindingPath(node);
        out = node->value;
    }
    // Whether a failed getMember here depends on nothing but the own properties: no clip members,
    // text-field scrolling or prototype chain to consult.
    bool missesByOwnPropertiesOnly() const {
        if (!clip && !textPath && noPrototypeVersion_ == properties.version()) return true;
        return missesByOwnPropertiesOnlyCheck();
    }
    // The store of the set-member action.
    bool setMember(const Name* name, const ScriptValue& value);
    bool setMember(std::string_view name, const ScriptValue& value);
    // Pushes the enumerable names on the engine's stack, own ones in insertion order, then the
    // prototype's (shadowed names again).
    void enumerateNames();
    // "constructor" and "__proto__" from a global constructor's "prototype"; false when there is none.
    bool setPrototypeFrom(const Name* constructorName);
    // The object's "__proto__" when it is an object.
    ScriptObject* prototypeObject() const;

    // Engine-held references keep an object regardless of reachability (a pending load holds one).
    void addRootRef() { ++rootRefs; }
    void dropRootRef();
    void addValueRef() { ++valueRefs; }
    void dropValueRef();

    void removeAllProperties();
    // Makes the object an array of `newLength` elements, deleting the elements beyond it.
    void setLength(int32_t newLength);

    uint8_t mark = 0;
    ScriptEngine* engine;
    DisplayObject* clip = nullptr;
    PropertyTable properties;
    uint32_t valueRefs = 0;
    uint32_t rootRefs = 0;
    int32_t length = -1;
    ScriptFunction* code = nullptr;
    NativeRoutine nativeRoutine = nullptr;
    int32_t selector = 0;
    Finalizer finalizer = nullptr;
    void* finalizerData = nullptr;
    StringRef textPath;

  private:
    friend class ScriptEngine;
    PropertyNode* createNode(const Name* name, uint8_t flags);
    void freeNode(PropertyNode* node) { freeNode(*engine, node); }
    static void freeNode(ScriptEngine& engine, PropertyNode* node);
    void storeLength();
    void giveBindingPath(PropertyNode* node);
    bool missesByOwnPropertiesOnlyCheck() const;

    ScriptObject* registryPrevious_ = nullptr;
    ScriptObject* registryNext_ = nullptr;
    ScriptObject* workNext_ = nullptr;  // the collector's and the destroyer's work lists
    uint32_t internalRefs_ = 0;         // references from properties, counted by the collector
    bool pendingDestroy_ = false;
    // The table version at which the object was last seen without a "__proto__" in any letter case
    // (0: not known): every name added or removed gives the table a new version.
    mutable uint64_t noPrototypeVersion_ = 0;
};

}  // namespace brainmark
