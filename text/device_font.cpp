#include "text/device_font.h"

#include <algorithm>

#include <fontconfig/fontconfig.h>
#include <iconv.h>

#include "support/text.h"

namespace brainmark {

namespace {
// Only this much of each name in a face list is tried.
constexpr size_t kFacePartLength = 31;

struct NameMapping {
    std::string_view given;
    std::string_view face;
};

// Shift-JIS byte strings for the Japanese names.
constexpr std::string_view kUiGothic = "MS UI Gothic";
constexpr std::string_view kFullWidthPGothic = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
constexpr std::string_view kHalfWidthPGothic = "MS P\x83\x53\x83\x56\x83\x62\x83\x4E";
constexpr std::string_view kGothicName = "_\x83\x53\x83\x56\x83\x62\x83\x4E";
constexpr NameMapping kMappings[] = {
    {"_sans", "Arial"},
    {"_serif", "Times New Roman"},
    {"_typewriter", "Courier New"},
    {"_\x93\x99\x95\x9D", "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E"},
    {"_\x96\xBE\x92\xA9", "\x82\x6C\x82\x72\x20\x82\x6F\x96\xBE\x92\xA9"},
};

// Families fontconfig falls back to when it has nothing for a name.
constexpr std::string_view kGenericFamilies[] = {"sans-serif", "serif",   "monospace", "sans",  "mono",
                                                 "cursive",    "fantasy", "system-ui", "emoji", "math"};

const char* iconvName(int codePage) {
    switch (codePage) {
        case 932:
            return "CP932";
        case 936:
            return "CP936";
        case 949:
            return "CP949";
        case 950:
            return "CP950";
        default:
            return "CP1252";
    }
}

// Empty when the bytes are not text of the code page.
std::string toUtf8(std::string_view bytes, int codePage) {
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return std::string(bytes);
    }
    iconv_t converter = iconv_open("UTF-8", iconvName(codePage));
    if (converter == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* outAt = out.data();
    size_t outLeft = out.size();
    size_t result = iconv(converter, &in, &inLeft, &outAt, &outLeft);
    iconv_close(converter);
    if (result == static_cast<size_t>(-1)) return {};
    out.resize(out.size() - outLeft);
    return out;
}

// The player's own configuration, loaded on first use and released at exit, so that it neither
// depends on nor disturbs the process-wide one other libraries may hold.
class FontConfiguration {
  public:
    FontConfiguration() : config_(FcInitLoadConfigAndFonts()) {}
    ~FontConfiguration() {
        if (config_) FcConfigDestroy(config_);
    }
    FontConfiguration(const FontConfiguration&) = delete;
    FontConfiguration& operator=(const FontConfiguration&) = delete;
    FcConfig* get() const { return config_; }

  private:
    FcConfig* config_;
};

FcConfig* configuration() {
    static FontConfiguration configuration;
    return configuration.get();
}

bool isGeneric(const char* family) {
    for (std::string_view generic : kGenericFamilies) {
        if (equalsCaseless(generic, family)) return true;
    }
    return false;
}

bool fontHasFamily(FcPattern* font, const char* family) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (equalsCaseless(reinterpret_cast<const char*>(name), family)) return true;
    }
    return false;
}

// The face's pattern after fontconfig's substitutions, with the style asked for; null on failure.
FcPattern* facePattern(FcConfig* config, const std::string& family, bool bold, bool italic) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return nullptr;
    bool ok = FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str())) &&
              FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR) &&
              FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN) &&
              FcConfigSubstitute(config, pattern, FcMatchPattern);
    if (!ok) {
        FcPatternDestroy(pattern);
        return nullptr;
    }
    FcDefaultSubstitute(pattern);
    return pattern;
}
}  // namespace

std::string mapDeviceFontName(std::string_view name) {
    if (name == kGothicName) {
        return std::string(deviceFontInstalled(kUiGothic, kJapaneseCodePage) ? kUiGothic : kFullWidthPGothic);
    }
    for (const NameMapping& mapping : kMappings) {
        if (name == mapping.given) return std::string(mapping.face);
    }
    return std::string(name);
}

bool deviceFontInstalled(std::string_view face, int codePage) {
    std::string family = toUtf8(face, codePage);
    FcConfig* config = configuration();
    if (family.empty() || !config) return false;
    FcPattern* pattern = facePattern(config, family, false, false);
    if (!pattern) return false;
    FcResult result = FcResultNoMatch;
    FcPattern* font = FcFontMatch(config, pattern, &result);
    bool installed = false;
    if (font) {
        // The face and its metric twins are bound strongly; the generic fallbacks only weakly.
        FcValue tried;
        FcValueBinding binding = FcValueBindingWeak;
        for (int i = 0; FcPatternGetWithBinding(pattern, FC_FAMILY, i, &tried, &binding) == FcResultMatch;
             ++i) {
            if (binding == FcValueBindingWeak || tried.type != FcTypeString) continue;
            const char* name = reinterpret_cast<const char*>(tried.u.s);
            if (!isGeneric(name) && fontHasFamily(font, name)) {
                installed = true;
                break;
            }
        }
        FcPatternDestroy(font);
    }
    FcPatternDestroy(pattern);
    return installed;
}

std::string resolveDeviceFace(std::string_view faceList, bool japanese, int codePage) {
    std::string mapped = mapDeviceFontName(faceList);
    std::string_view rest = mapped;
    while (true) {
        size_t comma = rest.find(',');
        std::string_view part = rest.substr(0, comma);
        part = part.substr(0, std::min(part.size(), kFacePartLength));
        if (!part.empty() && deviceFontInstalled(part, codePage)) return std::string(part);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (!japanese) return "Times New Roman";
    return std::string(deviceFontInstalled(kUiGothic, kJapaneseCodePage) ? kUiGothic : kHalfWidthPGothic);
}

std::string deviceFontPath(std::string_view face, bool bold, bool italic, int codePage) {
    std::string family = toUtf8(face, codePage);
    FcConfig* config = configuration();
    if (family.empty() || !config) return {};
    FcPattern* pattern = facePattern(config, family, bold, italic);
    if (!pattern) return {};
    FcResult result = FcResultNoMatch;
    FcPattern* font = FcFontMatch(config, pattern, &result);
    std::string path;
    FcChar8* file = nullptr;
    if (font && FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch) {
        path = reinterpret_cast<const char*>(file);
    }
    if (font) FcPatternDestroy(font);
    FcPatternDestroy(pattern);
    return path;
}

}  // namespace brainmark
