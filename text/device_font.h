#pragma once

#include <string>
#include <string_view>

namespace brainmark {

// Code pages of face names as movies store them.
constexpr int kWesternCodePage = 1252;
constexpr int kJapaneseCodePage = 932;

// System fonts for text drawn without embedded outlines. Face names are byte strings in the movie's
// code page; fontconfig is asked in UTF-8. A face counts as installed when fontconfig has the family
// itself or a metric-compatible family it stands in for by name (Liberation for Arial), but not when
// it would only fall back to a generic family.

// The generic names ("_sans", "_serif", "_typewriter" and the Japanese ones, Shift-JIS) to faces;
// exact byte comparison, anything else unchanged.
std::string mapDeviceFontName(std::string_view name);

bool deviceFontInstalled(std::string_view face, int codePage = kWesternCodePage);

// The face to create a system font with for a field's face list: the mapped list split at commas,
// each part cut to 31 bytes, the first installed part; otherwise "Times New Roman", or for Japanese
// text "MS UI Gothic" when installed, else "MS P" and the katakana of Gothic.
std::string resolveDeviceFace(std::string_view faceList, bool japanese, int codePage = kWesternCodePage);

// The font file fontconfig picks for the face and style; empty when it offers none.
std::string deviceFontPath(std::string_view face, bool bold, bool italic, int codePage = kWesternCodePage);

}  // namespace brainmark
