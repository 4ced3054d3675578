#pragma once

// The enumerations that values and definitions name: each a type with a nested Enum (values 0 to Count − 1), a
// static table Names (entry i names value i), a Fallback value and ParseString, which reads a name back through the
// enumeration's keyword resolver. Names are 7-bit ASCII and live in the program's constant data.
//
// ParseString may be called from any thread; the first call of each enumeration builds its resolver once.

#include "kernel/strings/MString.h"
#include "kernel/text/MValueTexts.h"

struct MStdBitmap
{
  enum Enum : int
  {
      Yes = 0, No = 1, Notice = 2, Question = 3, Exclamation = 4
  };
  static constexpr int Count = 5;
  /// What ParseString gives for an empty or unknown text, and the default of a new value.
  static constexpr Enum Fallback = Yes;
  static char const* const Names[5];
  /// The value named by `text` (whole text, letters A to Z in any case, diacritics ignored), else Fallback.
  static Enum ParseString(MStringT<60> const& text);
};

struct MStdColor
{
  enum Enum : int
  {
      Text = 0, Shape = 1, Red = 2, Green = 3, Blue = 4
  };
  static constexpr int Count = 5;
  /// What ParseString gives for an empty or unknown text, and the default of a new value.
  static constexpr Enum Fallback = Shape;
  static char const* const Names[5];
  /// The value named by `text` (whole text, letters A to Z in any case, diacritics ignored), else Fallback.
  static Enum ParseString(MStringT<60> const& text);
};

struct MModalValue
{
  enum Enum : int
  {
      None = 0, Ok = 1, Cancel = 2, Yes = 3, No = 4
  };
  static constexpr int Count = 5;
  /// What ParseString gives for an empty or unknown text, and the default of a new value.
  static constexpr Enum Fallback = None;
  static char const* const Names[5];
  /// The value named by `text` (whole text, letters A to Z in any case, diacritics ignored), else Fallback.
  static Enum ParseString(MStringT<60> const& text);
};

struct MCaptionType
{
  enum Enum : int
  {
      None = 0, Small = 1, Normal = 2, Large = 3
  };
  static constexpr int Count = 4;
  /// What ParseString gives for an empty or unknown text, and the default of a new value.
  static constexpr Enum Fallback = None;
  static char const* const Names[4];
  /// The value named by `text` (whole text, letters A to Z in any case, diacritics ignored), else Fallback.
  static Enum ParseString(MStringT<60> const& text);
};

struct MHorizontalObjectLayout
{
  enum Enum : int
  {
      Left = 0, Center = 1, Right = 2
  };
  static constexpr int Count = 3;
  /// What ParseString gives for an empty or unknown text, and the default of a new value.
  static constexpr Enum Fallback = Center;
  static char const* const Names[3];
  /// The value named by `text` (whole text, letters A to Z in any case, diacritics ignored), else Fallback.
  static Enum ParseString(MStringT<60> const& text);
};

struct MVerticalObjectLayout
{
  enum Enum : int
  {
      Top = 0, Center = 1, Bottom = 2
  };
  static constexpr int Count = 3;
  /// What ParseString gives for an empty or unknown text, and the default of a new value.
  static constexpr Enum Fallback = Center;
  static char const* const Names[3];
  /// The value named by `text` (whole text, letters A to Z in any case, diacritics ignored), else Fallback.
  static Enum ParseString(MStringT<60> const& text);
};

struct MCheckBoxState
{
  enum Enum : int
  {
      Off = 0, On = 1, Grayed = 2
  };
  static constexpr int Count = 3;
  /// What ParseString gives for an empty or unknown text, and the default of a new value.
  static constexpr Enum Fallback = Off;
  static char const* const Names[3];
  /// The value named by `text` (whole text, letters A to Z in any case, diacritics ignored), else Fallback.
  static Enum ParseString(MStringT<60> const& text);
};

struct MStdFont
{
  enum Enum : int
  {
      Normal = 0, Bold = 1, Italic = 2, Small = 3, Large1 = 4, Large2 = 5, Large3 = 6, Large4 = 7
  };
  static constexpr int Count = 8;
  /// What ParseString gives for an empty or unknown text, and the default of a new value.
  static constexpr Enum Fallback = Normal;
  static char const* const Names[8];
  /// The value named by `text` (whole text, letters A to Z in any case, diacritics ignored), else Fallback.
  static Enum ParseString(MStringT<60> const& text);
};

struct MControlType
{
  enum Enum : int
  {
      Empty = 0, Nobackground = 1, Window = 2, Panel = 3, Control = 4, Display = 5, Editor = 6, Static = 7,
      Button = 8, Captionbutton = 9, Checkbox = 10, Tracker = 11, Vtracker = 12, Rotator = 13, Knob = 14,
      Hscrollbar = 15, Vscrollbar = 16, Edit = 17, Switcher = 18, Value = 19, Selector = 20, Progressbar = 21,
      Tabset = 22, Menu = 23, Menubar = 24
  };
  static constexpr int Count = 25;
  /// What ParseString gives for an empty or unknown text, and the default of a new value.
  static constexpr Enum Fallback = Window;
  static char const* const Names[25];
  /// The value named by `text` (whole text, letters A to Z in any case, diacritics ignored), else Fallback.
  static Enum ParseString(MStringT<60> const& text);
};

struct MStdIcon
{
  enum Enum : int
  {
      Left = 0, Right = 1, Up = 2, Down = 3, Leftthin = 4, Rightthin = 5, Upthin = 6, Downthin = 7,
      Righttriangle = 8, Lefttriangle = 9, Uptriangle = 10, Downtriangle = 11, Add = 12, Delete = 13, Duplicate = 14,
      Report = 15, List = 16, Eye = 17, RotateLeft = 18, RotateRight = 19, Reorder = 20, Sort = 21, Sortdown = 22,
      Minus = 23, Mul = 24, Div = 25, Close = 26, Maximize = 27, Unmaximize = 28, Minimize = 29, Help = 30,
      Collapse = 31, Collapseh = 32, Fullscreen = 33, Showpopup = 34, Load = 35, Save = 36, Saveas = 37,
      Download = 38, Upload = 39, Export = 40, Import = 41, Directory = 42, Directoryup = 43, Drive = 44, Ok = 45,
      Cancel = 46, Enable = 47, Pencil = 48, Selector = 49, Eraser = 50, Hand = 51, Aim = 52, Arrow = 53, Undo = 54,
      Redo = 55, Snaphorizontal = 56, Snapvertical = 57, Grid = 58, Fadeout = 59, Fadein = 60, Lock = 61,
      Unlock = 62, Clipboardcopy = 63, Clipboardpaste = 64, Play = 65, Mute = 66, Pause = 67, Record = 68,
      Start = 69, Stop = 70, Repeat = 71, Rewindleft = 72, Rewindright = 73, Nextsong = 74, Prevsong = 75,
      Input = 76, Sidechain = 77, Output = 78, Invertphase = 79, Panic = 80, Sound = 81, Zoomin = 82, Zoomout = 83,
      Zoomdefault = 84, Parallel = 85, Serial = 86, Swap = 87, Feedback = 88, Bullet1 = 89, Bullet2 = 90,
      Bullet3 = 91, Checkboxoff = 92, Checkboxon = 93, Checkboxgrayed = 94, Www = 95, Mail = 96, Message = 97,
      Phone = 98, Video = 99, Audio = 100, Midi = 101, Facebook = 102, Twitter = 103, Youtube = 104, Thumbup = 105,
      Thumbdown = 106, Starfull = 107, Starempty = 108, Heartfull = 109, Heartempty = 110, Presets = 111,
      Randomize = 112, Process = 113, Settings = 114, Menu = 115, Reset = 116, Meters = 117, Metervu = 118,
      Analyse = 119, Normalize = 120, Search = 121, Dragndrop = 122, Keyboard = 123, Tap = 124, Eq = 125,
      Graph = 126, Clock = 127, Layout = 128, Morphing = 129, Network = 130, Link = 131, Bypass = 132, User = 133,
      Signal = 134, Pin = 135, Bell = 136, Stepsequencer = 137, Controlitem = 138
  };
  static constexpr int Count = 139;
  /// What ParseString gives for an empty or unknown text, and the default of a new value.
  static constexpr Enum Fallback = Left;
  static char const* const Names[139];
  /// The value named by `text` (whole text, letters A to Z in any case, diacritics ignored), else Fallback.
  static Enum ParseString(MStringT<60> const& text);
};

struct MStdCursor
{
  enum Enum : int
  {
      Arrow = 0, Wait = 1, Cross = 2, Ibeam = 3, Link = 4, No = 5, Pen = 6, Eraser = 7, Selection = 8, Move = 9,
      Size = 10, Arrowud = 11, Arrowlr = 12, Hollow = 13
  };
  static constexpr int Count = 16;
  /// Values 14 to 15 have no name; the lookup covers the first 14 entries only.
  static constexpr int NamedCount = 14;
  /// What ParseString gives for an empty or unknown text, and the default of a new value.
  static constexpr Enum Fallback = Arrow;
  static char const* const Names[16];
  /// The value named by `text` (whole text, letters A to Z in any case, diacritics ignored), else Fallback.
  static Enum ParseString(MStringT<60> const& text);
};

struct MLocale::Language
{
  enum Enum : int
  {
      Default = 0, C = 1, Abkhazian = 2, Afan = 3, Afar = 4, Afrikaans = 5, Albanian = 6, Amharic = 7, Arabic = 8,
      Armenian = 9, Assamese = 10, Aymara = 11, Azerbaijani = 12, Bashkir = 13, Basque = 14, Bengali = 15,
      Bhutani = 16, Bihari = 17, Bislama = 18, Breton = 19, Bulgarian = 20, Burmese = 21, Byelorussian = 22,
      Cambodian = 23, Catalan = 24, Chinese = 25, Corsican = 26, Croatian = 27, Czech = 28, Danish = 29, Dutch = 30,
      English = 31, Esperanto = 32, Estonian = 33, Faroese = 34, Fiji = 35, Finnish = 36, French = 37, Frisian = 38,
      Gaelic = 39, Galician = 40, Georgian = 41, German = 42, Greek = 43, Greenlandic = 44, Guarani = 45,
      Gujarati = 46, Hausa = 47, Hebrew = 48, Hindi = 49, Hungarian = 50, Icelandic = 51, Indonesian = 52,
      Interlingua = 53, Interlingue = 54, Inuktitut = 55, Inupiak = 56, Irish = 57, Italian = 58, Japanese = 59,
      Javanese = 60, Kannada = 61, Kashmiri = 62, Kazakh = 63, Kinyarwanda = 64, Kirghiz = 65, Korean = 66,
      Kurdish = 67, Kurundi = 68, Laothian = 69, Latin = 70, Latvian = 71, Lingala = 72, Lithuanian = 73,
      Macedonian = 74, Malagasy = 75, Malay = 76, Malayalam = 77, Maltese = 78, Maori = 79, Marathi = 80,
      Moldavian = 81, Mongolian = 82, Nauru = 83, Nepali = 84, Norwegian = 85, Occitan = 86, Oriya = 87, Pashto = 88,
      Persian = 89, Polish = 90, Portuguese = 91, Punjabi = 92, Quechua = 93, RhaetoRomance = 94, Romanian = 95,
      Russian = 96, Samoan = 97, Sangho = 98, Sanskrit = 99, Serbian = 100, SerboCroatian = 101, Sesotho = 102,
      Setswana = 103, Shona = 104, Sindhi = 105, Singhalese = 106, Siswati = 107, Slovak = 108, Slovenian = 109,
      Somali = 110, Spanish = 111, Sundanese = 112, Swahili = 113, Swedish = 114, Tagalog = 115, Tajik = 116,
      Tamil = 117, Tatar = 118, Telugu = 119, Thai = 120, Tibetan = 121, Tigrinya = 122, Tonga = 123, Tsonga = 124,
      Turkish = 125, Turkmen = 126, Twi = 127, Uigur = 128, Ukrainian = 129, Urdu = 130, Uzbek = 131,
      Vietnamese = 132, Volapuk = 133, Welsh = 134, Wolof = 135, Xhosa = 136, Yiddish = 137, Yoruba = 138,
      Zhuang = 139, Zulu = 140, Nynorsk = 141
  };
  static constexpr int Count = 142;
  /// What ParseString gives for an empty or unknown text, and the default of a new value.
  static constexpr Enum Fallback = English;
  static char const* const Names[142];
  /// The value named by `text` (whole text, letters A to Z in any case, diacritics ignored), else Fallback.
  static Enum ParseString(MStringT<60> const& text);
};

struct MLocale::Country
{
  enum Enum : int
  {
      Default = 0, Afghanistan = 1, Albania = 2, Algeria = 3, AmericanSamoa = 4, Andorra = 5, Angola = 6,
      Anguilla = 7, Antarctica = 8, AntiguaAndBarbuda = 9, Argentina = 10, Armenia = 11, Aruba = 12, Australia = 13,
      Austria = 14, Azerbaijan = 15, Bahamas = 16, Bahrain = 17, Bangladesh = 18, Barbados = 19, Belarus = 20,
      Belgium = 21, Belize = 22, Benin = 23, Bermuda = 24, Bhutan = 25, Bolivia = 26, BosniaAndHerzegowina = 27,
      Botswana = 28, BouvetIsland = 29, Brazil = 30, BritishIndianOceanTerritory = 31, BruneiDarussalam = 32,
      Bulgaria = 33, BurkinaFaso = 34, Burundi = 35, Cambodia = 36, Cameroon = 37, Canada = 38, CapeVerde = 39,
      CaymanIslands = 40, CentralAfricanRepublic = 41, Chad = 42, Chile = 43, China = 44, ChristmasIsland = 45,
      CocosIslands = 46, Colombia = 47, Comoros = 48, DemocraticRepublicOfCongo = 49, PeoplesRepublicOfCongo = 50,
      CookIslands = 51, CostaRica = 52, IvoryCoast = 53, Croatia = 54, Cuba = 55, Cyprus = 56, CzechRepublic = 57,
      Denmark = 58, Djibouti = 59, Dominica = 60, DominicanRepublic = 61, EastTimor = 62, Ecuador = 63, Egypt = 64,
      ElSalvador = 65, EquatorialGuinea = 66, Eritrea = 67, Estonia = 68, Ethiopia = 69, FalklandIslands = 70,
      FaroeIslands = 71, Fiji = 72, Finland = 73, France = 74, MetropolitanFrance = 75, FrenchGuiana = 76,
      FrenchPolynesia = 77, FrenchSouthernTerritories = 78, Gabon = 79, Gambia = 80, Georgia = 81, Germany = 82,
      Ghana = 83, Gibraltar = 84, Greece = 85, Greenland = 86, Grenada = 87, Guadeloupe = 88, Guam = 89,
      Guatemala = 90, Guinea = 91, GuineaBissau = 92, Guyana = 93, Haiti = 94, HeardAndMcDonaldIslands = 95,
      Honduras = 96, HongKong = 97, Hungary = 98, Iceland = 99, India = 100, Indonesia = 101, Iran = 102, Iraq = 103,
      Ireland = 104, Israel = 105, Italy = 106, Jamaica = 107, Japan = 108, Jordan = 109, Kazakhstan = 110,
      Kenya = 111, Kiribati = 112, DemocraticRepublicOfKorea = 113, RepublicOfKorea = 114, Kuwait = 115,
      Kyrgyzstan = 116, Lao = 117, Latvia = 118, Lebanon = 119, Lesotho = 120, Liberia = 121,
      LibyanArabJamahiriya = 122, Liechtenstein = 123, Lithuania = 124, Luxembourg = 125, Macau = 126,
      Macedonia = 127, Madagascar = 128, Malawi = 129, Malaysia = 130, Maldives = 131, Mali = 132, Malta = 133,
      MarshallIslands = 134, Martinique = 135, Mauritania = 136, Mauritius = 137, Mayotte = 138, Mexico = 139,
      Micronesia = 140, Moldova = 141, Monaco = 142, Mongolia = 143, Montserrat = 144, Morocco = 145,
      Mozambique = 146, Myanmar = 147, Namibia = 148, Nauru = 149, Nepal = 150, Netherlands = 151,
      NetherlandsAntilles = 152, NewCaledonia = 153, NewZealand = 154, Nicaragua = 155, Niger = 156, Nigeria = 157,
      Niue = 158, NorfolkIsland = 159, NorthernMarianaIslands = 160, Norway = 161, Oman = 162, Pakistan = 163,
      Palau = 164, PalestinianTerritory = 165, Panama = 166, PapuaNewGuinea = 167, Paraguay = 168, Peru = 169,
      Philippines = 170, Pitcairn = 171, Poland = 172, Portugal = 173, PuertoRico = 174, Qatar = 175, Reunion = 176,
      Romania = 177, RussianFederation = 178, Rwanda = 179, SaintKittsAndNevis = 180, StLucia = 181,
      StVincentAndTheGrenadines = 182, Samoa = 183, SanMarino = 184, SaoTomeAndPrincipe = 185, SaudiArabia = 186,
      Senegal = 187, Seychelles = 188, SierraLeone = 189, Singapore = 190, Slovakia = 191, Slovenia = 192,
      SolomonIslands = 193, Somalia = 194, SouthAfrica = 195, SouthGeorgiaAndTheSouthSandwichIslands = 196,
      Spain = 197, SriLanka = 198, StHelena = 199, StPierreAndMiquelon = 200, Sudan = 201, Suriname = 202,
      SvalbardAndJanMayenIslands = 203, Swaziland = 204, Sweden = 205, Switzerland = 206, SyrianArabRepublic = 207,
      Taiwan = 208, Tajikistan = 209, Tanzania = 210, Thailand = 211, Togo = 212, Tokelau = 213, Tonga = 214,
      TrinidadAndTobago = 215, Tunisia = 216, Turkey = 217, Turkmenistan = 218, TurksAndCaicosIslands = 219,
      Tuvalu = 220, Uganda = 221, Ukraine = 222, UnitedArabEmirates = 223, UnitedKingdom = 224, UnitedStates = 225,
      UnitedStatesMinorOutlyingIslands = 226, Uruguay = 227, Uzbekistan = 228, Vanuatu = 229, VaticanCityState = 230,
      Venezuela = 231, VietNam = 232, BritishVirginIslands = 233, USVirginIslands = 234,
      WallisAndFutunaIslands = 235, WesternSahara = 236, Yemen = 237, Yugoslavia = 238, Zambia = 239, Zimbabwe = 240
  };
  static constexpr int Count = 241;
  /// What ParseString gives for an empty or unknown text, and the default of a new value.
  static constexpr Enum Fallback = Default;
  static char const* const Names[241];
  /// The value named by `text` (whole text, letters A to Z in any case, diacritics ignored), else Fallback.
  static Enum ParseString(MStringT<60> const& text);
};
