/*
 * Turns keyword texts into enumeration values and holds the names they are matched against. Each
 * parser passes its text and its own type's Fallback to the shared keyword lookup, which is chosen
 * by the template argument. A table is tied to its Enum by position alone, so the order here and
 * the numbers in the header must change together. An unknown text comes back as an ordinary value,
 * so a caller that must report a bad name has to check the text itself.
 */
#include "values/MEnumerations.h"

#include "values/MKeywordResolver.h"

// The array bound catches an extra name but not a missing one: with too few entries the rest
// become null pointers. A dropped comma has the same effect, since two neighbouring literals then
// join into one name and the later names move down by one value.
char const* const MStdBitmap::Names[5] = {
    "yes", "no", "notice", "question", "exclamation",
};

MStdBitmap::Enum MStdBitmap::ParseString(MStringT<60> const& text)
{
  // Fallback is looked up in the scope of the class that owns the function, so the same word means
  // a different value in each parser; here it is Yes. A misspelt "notice" therefore gives 0, just
  // as "yes" does.
  return MParseKeyword<MStdBitmap>(text, Fallback);
}

// The pointers are const as well as the characters, and both are set before any code runs, so
// initialisers of other static objects can read the table.
char const* const MStdColor::Names[5] = {
    "text", "shape", "red", "green", "blue",
};

// An unknown name gives Shape (1), not the first entry. That equals the starting ImageTint of
// MContent::Data but not its starting TextColor, which is 0 (Text). No name yields -1, the
// record's mark for an explicit colour.
MStdColor::Enum MStdColor::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MStdColor>(text, Fallback);
}

// "yes" and "no" are 3 and 4 here but 0 and 1 in MStdBitmap, so a number read from one type must
// not be used as the other.
char const* const MModalValue::Names[5] = {
    "none", "ok", "cancel", "yes", "no",
};

MModalValue::Enum MModalValue::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MModalValue>(text, Fallback);
}

char const* const MCaptionType::Names[4] = {
    "none", "small", "normal", "large",
};

// The text "none" and an unknown text both end as None (0), so a mistyped size means no caption
// type rather than the normal one.
MCaptionType::Enum MCaptionType::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MCaptionType>(text, Fallback);
}

// These names are capitalised, unlike those of the tables above. Parsing ignores case, but code
// that writes or compares entries directly sees the capital. The numbers also differ from
// MContent::Data::TextSide, where 1 is right and 2 is top.
char const* const MHorizontalObjectLayout::Names[3] = {
    "Left", "Center", "Right",
};

MHorizontalObjectLayout::Enum MHorizontalObjectLayout::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MHorizontalObjectLayout>(text, Fallback);
}

char const* const MVerticalObjectLayout::Names[3] = {
    "Top", "Center", "Bottom",
};

// Unknown text gives Center (1), the middle entry, so an empty attribute centres the object
// instead of putting it at the top.
MVerticalObjectLayout::Enum MVerticalObjectLayout::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MVerticalObjectLayout>(text, Fallback);
}

// Only the spelling "grayed" is listed; "greyed" is no name and parses as Off (0).
char const* const MCheckBoxState::Names[3] = {
    "off", "on", "grayed",
};

MCheckBoxState::Enum MCheckBoxState::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MCheckBoxState>(text, Fallback);
}

char const* const MStdFont::Names[8] = {
    "normal", "bold", "italic", "small", "large1", "large2", "large3", "large4",
};

// The result is a font from 0 to 7. The -1 that means the control's font in MContent::Data has no
// name, so an empty text gives Normal (0), not the control's font.
MStdFont::Enum MStdFont::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MStdFont>(text, Fallback);
}

char const* const MControlType::Names[25] = {
    "empty", "nobackground", "window", "panel", "control", "display", "editor", "static", "button", "captionbutton",
    "checkbox", "tracker", "vtracker", "rotator", "knob", "hscrollbar", "vscrollbar", "edit", "switcher", "value",
    "selector", "progressbar", "tabset", "menu", "menubar",
};

// The text "empty" and an empty text differ: the first names Empty (0), the second matches nothing
// and gives Window (2).
MControlType::Enum MControlType::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MControlType>(text, Fallback);
}

// The right triangle (8) comes before the left one (9), the reverse of the arrows at 0 to 7. The
// two rotate names contain a hyphen that their enumerators RotateLeft and RotateRight lack, so a
// name cannot be derived from the enumerator's spelling. A new icon belongs at the end, with Count
// and both array bounds raised, because an insertion renumbers the icons after it.
char const* const MStdIcon::Names[139] = {
    "left", "right", "up", "down", "leftthin", "rightthin", "upthin", "downthin", "righttriangle", "lefttriangle",
    "uptriangle", "downtriangle", "add", "delete", "duplicate", "report", "list", "eye", "rotate-left",
    "rotate-right", "reorder", "sort", "sortdown", "minus", "mul", "div", "close", "maximize", "unmaximize",
    "minimize", "help", "collapse", "collapseh", "fullscreen", "showpopup", "load", "save", "saveas", "download",
    "upload", "export", "import", "directory", "directoryup", "drive", "ok", "cancel", "enable", "pencil",
    "selector", "eraser", "hand", "aim", "arrow", "undo", "redo", "snaphorizontal", "snapvertical", "grid",
    "fadeout", "fadein", "lock", "unlock", "clipboardcopy", "clipboardpaste", "play", "mute", "pause", "record",
    "start", "stop", "repeat", "rewindleft", "rewindright", "nextsong", "prevsong", "input", "sidechain", "output",
    "invertphase", "panic", "sound", "zoomin", "zoomout", "zoomdefault", "parallel", "serial", "swap", "feedback",
    "bullet1", "bullet2", "bullet3", "checkboxoff", "checkboxon", "checkboxgrayed", "www", "mail", "message",
    "phone", "video", "audio", "midi", "facebook", "twitter", "youtube", "thumbup", "thumbdown", "starfull",
    "starempty", "heartfull", "heartempty", "presets", "randomize", "process", "settings", "menu", "reset", "meters",
    "metervu", "analyse", "normalize", "search", "dragndrop", "keyboard", "tap", "eq", "graph", "clock", "layout",
    "morphing", "network", "link", "bypass", "user", "signal", "pin", "bell", "stepsequencer",
    "controlitem",
};

MStdIcon::Enum MStdIcon::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MStdIcon>(text, Fallback);
}

// The two null entries fill places 14 and 15, which lie below Count. A loop over Names must stop
// at NamedCount or test for null before using an entry as a string.
char const* const MStdCursor::Names[16] = {
    "arrow", "wait", "cross", "ibeam", "link", "no", "pen", "eraser", "selection", "move", "size", "arrowud",
    "arrowlr", "hollow", nullptr, nullptr,
};

MStdCursor::Enum MStdCursor::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MStdCursor>(text, Fallback);
}

// The order is alphabetical only between "Abkhazian" and "Zulu": "Default" and "C" stand in front
// and "Nynorsk" (141) comes last. A binary search over the table would therefore fail.
char const* const MLocale::Language::Names[142] = {
    "Default", "C", "Abkhazian", "Afan", "Afar", "Afrikaans", "Albanian", "Amharic", "Arabic", "Armenian",
    "Assamese", "Aymara", "Azerbaijani", "Bashkir", "Basque", "Bengali", "Bhutani", "Bihari", "Bislama", "Breton",
    "Bulgarian", "Burmese", "Byelorussian", "Cambodian", "Catalan", "Chinese", "Corsican", "Croatian", "Czech",
    "Danish", "Dutch", "English", "Esperanto", "Estonian", "Faroese", "Fiji", "Finnish", "French", "Frisian",
    "Gaelic", "Galician", "Georgian", "German", "Greek", "Greenlandic", "Guarani", "Gujarati", "Hausa", "Hebrew",
    "Hindi", "Hungarian", "Icelandic", "Indonesian", "Interlingua", "Interlingue", "Inuktitut", "Inupiak", "Irish",
    "Italian", "Japanese", "Javanese", "Kannada", "Kashmiri", "Kazakh", "Kinyarwanda", "Kirghiz", "Korean",
    "Kurdish", "Kurundi", "Laothian", "Latin", "Latvian", "Lingala", "Lithuanian", "Macedonian", "Malagasy", "Malay",
    "Malayalam", "Maltese", "Maori", "Marathi", "Moldavian", "Mongolian", "Nauru", "Nepali", "Norwegian", "Occitan",
    "Oriya", "Pashto", "Persian", "Polish", "Portuguese", "Punjabi", "Quechua", "RhaetoRomance", "Romanian",
    "Russian", "Samoan", "Sangho", "Sanskrit", "Serbian", "SerboCroatian", "Sesotho", "Setswana", "Shona", "Sindhi",
    "Singhalese", "Siswati", "Slovak", "Slovenian", "Somali", "Spanish", "Sundanese", "Swahili", "Swedish",
    "Tagalog", "Tajik", "Tamil", "Tatar", "Telugu", "Thai", "Tibetan", "Tigrinya", "Tonga", "Tsonga", "Turkish",
    "Turkmen", "Twi", "Uigur", "Ukrainian", "Urdu", "Uzbek", "Vietnamese", "Volapuk", "Welsh", "Wolof", "Xhosa",
    "Yiddish", "Yoruba", "Zhuang", "Zulu", "Nynorsk",
};

// Unknown text gives English (31), while the text "Default" gives Default (0), so leaving a
// language out is not the same as asking for the default one.
MLocale::Language::Enum MLocale::Language::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MLocale::Language>(text, Fallback);
}

// Names of several words are joined without spaces, as in "NewZealand", and "Saint" is written out
// in one entry but shortened to "St" in others. The order does not strictly follow the spelling:
// "IvoryCoast" (53) follows "CostaRica", and "BritishVirginIslands" (233) follows "VietNam".
char const* const MLocale::Country::Names[241] = {
    "Default", "Afghanistan", "Albania", "Algeria", "AmericanSamoa", "Andorra", "Angola", "Anguilla", "Antarctica",
    "AntiguaAndBarbuda", "Argentina", "Armenia", "Aruba", "Australia", "Austria", "Azerbaijan", "Bahamas", "Bahrain",
    "Bangladesh", "Barbados", "Belarus", "Belgium", "Belize", "Benin", "Bermuda", "Bhutan", "Bolivia",
    "BosniaAndHerzegowina", "Botswana", "BouvetIsland", "Brazil", "BritishIndianOceanTerritory", "BruneiDarussalam",
    "Bulgaria", "BurkinaFaso", "Burundi", "Cambodia", "Cameroon", "Canada", "CapeVerde", "CaymanIslands",
    "CentralAfricanRepublic", "Chad", "Chile", "China", "ChristmasIsland", "CocosIslands", "Colombia", "Comoros",
    "DemocraticRepublicOfCongo", "PeoplesRepublicOfCongo", "CookIslands", "CostaRica", "IvoryCoast", "Croatia",
    "Cuba", "Cyprus", "CzechRepublic", "Denmark", "Djibouti", "Dominica", "DominicanRepublic", "EastTimor",
    "Ecuador", "Egypt", "ElSalvador", "EquatorialGuinea", "Eritrea", "Estonia", "Ethiopia", "FalklandIslands",
    "FaroeIslands", "Fiji", "Finland", "France", "MetropolitanFrance", "FrenchGuiana", "FrenchPolynesia",
    "FrenchSouthernTerritories", "Gabon", "Gambia", "Georgia", "Germany", "Ghana", "Gibraltar", "Greece",
    "Greenland", "Grenada", "Guadeloupe", "Guam", "Guatemala", "Guinea", "GuineaBissau", "Guyana", "Haiti",
    "HeardAndMcDonaldIslands", "Honduras", "HongKong", "Hungary", "Iceland", "India", "Indonesia", "Iran", "Iraq",
    "Ireland", "Israel", "Italy", "Jamaica", "Japan", "Jordan", "Kazakhstan", "Kenya", "Kiribati",
    "DemocraticRepublicOfKorea", "RepublicOfKorea", "Kuwait", "Kyrgyzstan", "Lao", "Latvia", "Lebanon", "Lesotho",
    "Liberia", "LibyanArabJamahiriya", "Liechtenstein", "Lithuania", "Luxembourg", "Macau", "Macedonia",
    "Madagascar", "Malawi", "Malaysia", "Maldives", "Mali", "Malta", "MarshallIslands", "Martinique", "Mauritania",
    "Mauritius", "Mayotte", "Mexico", "Micronesia", "Moldova", "Monaco", "Mongolia", "Montserrat", "Morocco",
    "Mozambique", "Myanmar", "Namibia", "Nauru", "Nepal", "Netherlands", "NetherlandsAntilles", "NewCaledonia",
    "NewZealand", "Nicaragua", "Niger", "Nigeria", "Niue", "NorfolkIsland", "NorthernMarianaIslands", "Norway",
    "Oman", "Pakistan", "Palau", "PalestinianTerritory", "Panama", "PapuaNewGuinea", "Paraguay", "Peru",
    "Philippines", "Pitcairn", "Poland", "Portugal", "PuertoRico", "Qatar", "Reunion", "Romania",
    "RussianFederation", "Rwanda", "SaintKittsAndNevis", "StLucia", "StVincentAndTheGrenadines", "Samoa",
    "SanMarino", "SaoTomeAndPrincipe", "SaudiArabia", "Senegal", "Seychelles", "SierraLeone", "Singapore",
    "Slovakia", "Slovenia", "SolomonIslands", "Somalia", "SouthAfrica", "SouthGeorgiaAndTheSouthSandwichIslands",
    "Spain", "SriLanka", "StHelena", "StPierreAndMiquelon", "Sudan", "Suriname", "SvalbardAndJanMayenIslands",
    "Swaziland", "Sweden", "Switzerland", "SyrianArabRepublic", "Taiwan", "Tajikistan", "Tanzania", "Thailand",
    "Togo", "Tokelau", "Tonga", "TrinidadAndTobago", "Tunisia", "Turkey", "Turkmenistan", "TurksAndCaicosIslands",
    "Tuvalu", "Uganda", "Ukraine", "UnitedArabEmirates", "UnitedKingdom", "UnitedStates",
    "UnitedStatesMinorOutlyingIslands", "Uruguay", "Uzbekistan", "Vanuatu", "VaticanCityState", "Venezuela",
    "VietNam", "BritishVirginIslands", "USVirginIslands", "WallisAndFutunaIslands", "WesternSahara", "Yemen",
    "Yugoslavia", "Zambia", "Zimbabwe",
};

MLocale::Country::Enum MLocale::Country::ParseString(MStringT<60> const& text)
{
  // Some words name both a language and a country, and the template argument decides which table
  // is meant: "Tonga" is 214 here but 123 as a language. Fallback is Default (0), so unlike a
  // language, an unknown country equals the text "Default".
  return MParseKeyword<MLocale::Country>(text, Fallback);
}
