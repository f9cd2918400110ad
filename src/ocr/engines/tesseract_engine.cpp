// The adapter over Tesseract 5 and Leptonica. The binding is the linked library together with
// its language-data folder; the languages are the installed traineddata files.
#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "core/paths.h"
#include "core/text.h"
#include "components/bridge.h"
#include "ocr/bmp.h"
#include "ocr/ocr_engine.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace kasanemi {
namespace {

// Tesseract keeps coordinates in 16 bits.
constexpr int kTesseractMaxSide = 32767;
constexpr int kUnknownMaxSide = 4000;

struct Installed {
  std::string code;  // the traineddata name, as Tesseract takes it ("jpn")
  std::string tag;   // BCP 47 ("ja")
};

// Tesseract's names are ISO 639-2 codes, with script and writing-direction suffixes.
std::string tag_of(const std::string& code) {
  static const std::map<std::string, std::string> two_letter = {
      {"afr", "af"}, {"amh", "am"}, {"ara", "ar"}, {"asm", "as"}, {"aze", "az"}, {"bel", "be"}, {"ben", "bn"},
      {"bod", "bo"}, {"bos", "bs"}, {"bre", "br"}, {"bul", "bg"}, {"cat", "ca"}, {"ces", "cs"}, {"chi", "zh"},
      {"cos", "co"}, {"cym", "cy"}, {"dan", "da"}, {"deu", "de"}, {"div", "dv"}, {"dzo", "dz"}, {"ell", "el"},
      {"eng", "en"}, {"epo", "eo"}, {"est", "et"}, {"eus", "eu"}, {"fao", "fo"}, {"fas", "fa"}, {"fin", "fi"},
      {"fra", "fr"}, {"fry", "fy"}, {"gla", "gd"}, {"gle", "ga"}, {"glg", "gl"}, {"guj", "gu"}, {"hat", "ht"},
      {"heb", "he"}, {"hin", "hi"}, {"hrv", "hr"}, {"hun", "hu"}, {"hye", "hy"}, {"iku", "iu"}, {"ind", "id"},
      {"isl", "is"}, {"ita", "it"}, {"jav", "jv"}, {"jpn", "ja"}, {"kan", "kn"}, {"kat", "ka"}, {"kaz", "kk"},
      {"khm", "km"}, {"kir", "ky"}, {"kor", "ko"}, {"lao", "lo"}, {"lat", "la"}, {"lav", "lv"}, {"lit", "lt"},
      {"ltz", "lb"}, {"mal", "ml"}, {"mar", "mr"}, {"mkd", "mk"}, {"mlt", "mt"}, {"mon", "mn"}, {"mri", "mi"},
      {"msa", "ms"}, {"mya", "my"}, {"nep", "ne"}, {"nld", "nl"}, {"nor", "no"}, {"oci", "oc"}, {"ori", "or"},
      {"pan", "pa"}, {"pol", "pl"}, {"por", "pt"}, {"pus", "ps"}, {"que", "qu"}, {"ron", "ro"}, {"rus", "ru"},
      {"san", "sa"}, {"sin", "si"}, {"slk", "sk"}, {"slv", "sl"}, {"snd", "sd"}, {"spa", "es"}, {"sqi", "sq"},
      {"srp", "sr"}, {"sun", "su"}, {"swa", "sw"}, {"swe", "sv"}, {"tam", "ta"}, {"tat", "tt"}, {"tel", "te"},
      {"tgk", "tg"}, {"tgl", "tl"}, {"tha", "th"}, {"tir", "ti"}, {"ton", "to"}, {"tur", "tr"}, {"uig", "ug"},
      {"ukr", "uk"}, {"urd", "ur"}, {"uzb", "uz"}, {"vie", "vi"}, {"yid", "yi"}, {"yor", "yo"}};
  static const std::map<std::string, std::string> suffixes = {
      {"sim", "Hans"}, {"tra", "Hant"}, {"latn", "Latn"}, {"cyrl", "Cyrl"}, {"frak", "Latf"}, {"vert", "x-vert"}};
  std::string tag;
  size_t start = 0;
  while (start <= code.size()) {
    const size_t end = std::min(code.find('_', start), code.size());
    const std::string part = code.substr(start, end - start);
    if (tag.empty()) {
      auto it = two_letter.find(part);
      tag = it != two_letter.end() ? it->second : part;
    } else {
      auto it = suffixes.find(part);
      tag += "-" + (it != suffixes.end() ? it->second : part);
    }
    start = end + 1;
  }
  return tag;
}

// The first subtag, lower case ("en" of "en-US").
std::string primary_subtag(const std::string& tag) { return to_lower(tag.substr(0, tag.find_first_of("-_"))); }

// The languages of the user's locale settings, in the order the C library consults them.
std::vector<std::string> profile_languages() {
  std::vector<std::string> found;
  auto add = [&found](std::string value) {
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty()) return;
    if (value == "C" || value == "POSIX") value = "en";
    found.push_back(primary_subtag(value));
  };
  const std::string language = platform::env("LANGUAGE");
  for (size_t start = 0; start < language.size();) {
    const size_t end = std::min(language.find(':', start), language.size());
    add(language.substr(start, end - start));
    start = end + 1;
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const std::string value = platform::env(name); !value.empty()) {
      add(value);
      break;
    }
  if (found.empty()) found.push_back("en");  // nothing set: the C locale, whose language is English
  return found;
}

// Tesseract spreads one page over OpenMP threads on its own; the pipeline already keeps every
// core busy with whole pages, so each recognising thread runs its regions alone. The setting
// belongs to the calling thread.
void keep_openmp_on_this_thread() {
  thread_local bool done = false;
  if (done) return;
  omp_set_max_active_levels(0);
  done = true;
}

// The engines of one thread, kept for the next image: loading a language costs a tenth of a
// second. The reading engine follows the language asked for; the two helpers are loaded the
// first time a page needs them.
struct ThreadEngines {
  std::string datadir;
  std::string code;  // the reading engine's language
  std::unique_ptr<tesseract::TessBaseAPI> reading;
  std::unique_ptr<tesseract::TessBaseAPI> orientation;  // which way up a page lies
  std::string vertical_code;
  std::unique_ptr<tesseract::TessBaseAPI> vertical;  // lines set top to bottom
};

thread_local ThreadEngines t_engines;

std::unique_ptr<tesseract::TessBaseAPI> load_engine(const std::string& datadir, const std::string& code,
                                                     tesseract::PageSegMode mode) {
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  // Data with only the older engine's tables cannot run the LSTM alone.
  if (api->Init(datadir.c_str(), code.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    api->End();
    if (api->Init(datadir.c_str(), code.c_str(), tesseract::OEM_DEFAULT) != 0) return nullptr;
  }
  api->SetPageSegMode(mode);
  return api;
}

ThreadEngines& engines_in(const std::string& datadir) {
  ThreadEngines& engines = t_engines;
  if (engines.datadir != datadir) engines = {datadir, {}, {}, {}, {}, {}};
  return engines;
}

tesseract::TessBaseAPI* engine_for(const std::string& datadir, const std::string& code) {
  ThreadEngines& engines = engines_in(datadir);
  if (engines.reading && engines.code == code) return engines.reading.get();
  engines.reading.reset();
  engines.reading = load_engine(datadir, code, tesseract::PSM_AUTO);
  engines.code = engines.reading ? code : "";
  return engines.reading.get();
}

struct PixDeleter {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// Grey with Leptonica's weights for colour (0.3, 0.5, 0.2), in whole numbers.
std::uint8_t grey_of(const std::uint8_t* bgr) { return (51 * bgr[0] + 128 * bgr[1] + 77 * bgr[2] + 128) >> 8; }

// The pipeline's page images are 24-bit BMPs of a grey drawing; read straight into grey they
// spare Leptonica a colour copy of the page four bytes a pixel and its conversion. Any other
// image is Leptonica's to read.
PixPtr read_grey(const std::string& path) {
  std::vector<std::uint8_t> file;
  {
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    if (in.get() == 'B' && in.get() == 'M') {
      in.seekg(0);
      file.assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  PageBitmap bitmap;
  try {
    if (!file.empty()) bitmap = read_bmp(file);
  } catch (const Failure&) {
    bitmap = {};  // a BMP of another form
  }
  if (bitmap.layout != "BGR") {
    PixPtr image(pixRead(path.c_str()));
    if (!image || (pixGetDepth(image.get()) == 8 && !pixGetColormap(image.get()))) return image;
    return PixPtr(pixConvertTo8(image.get(), 0));
  }
  file = {};
  PixPtr grey(pixCreate(bitmap.width, bitmap.height, 8));
  if (!grey) return nullptr;
  l_uint32* rows = pixGetData(grey.get());
  const int words = pixGetWpl(grey.get());
  for (int y = 0; y < bitmap.height; ++y) {
    const std::uint8_t* from = bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.stride;
    l_uint32* row = rows + static_cast<std::ptrdiff_t>(y) * words;
    for (int x = 0; x < bitmap.width; ++x, from += 3) SET_DATA_BYTE(row, x, grey_of(from));
  }
  return grey;
}

// A block's box in pixels.
struct Region {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The engine's deskew angle turns the other way than the image's axes, whose y runs down.
constexpr double kSkewSign = -1;

// The engine's blocks in its order, with each line's words and their boxes; the blocks' own
// boxes go to `regions` when asked for.
std::vector<OcrBlock> engine_blocks(tesseract::TessBaseAPI& api, std::vector<Region>* regions = nullptr) {
  std::vector<OcrBlock> blocks;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return blocks;
  it->Begin();
  if (it->Empty(tesseract::RIL_WORD)) return blocks;
  OcrLine line;
  auto close_line = [&] {
    if (!line.empty() && !blocks.empty()) blocks.back().lines.push_back(std::move(line));
    line = {};
  };
  do {
    if (it->IsAtBeginningOf(tesseract::RIL_BLOCK) || blocks.empty()) {
      close_line();
      tesseract::Orientation orientation{};
      tesseract::WritingDirection direction{};
      tesseract::TextlineOrder order{};
      float deskew = 0;
      it->Orientation(&orientation, &direction, &order, &deskew);
      blocks.push_back({{}, direction == tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM, kSkewSign * deskew});
      if (regions) {
        Region region;
        it->BoundingBox(tesseract::RIL_BLOCK, &region.left, &region.top, &region.right, &region.bottom);
        regions->push_back(region);
      }
    } else if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
      close_line();
    }
    std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_WORD));
    // Specks and rules come back as "words" of a blank; they are no words.
    const std::string text = trim(raw ? raw.get() : "");
    if (text.empty()) continue;
    int left = 0, top = 0, right = 0, bottom = 0;
    it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom);
    line.push_back({text, double(left), double(top), double(right - left), double(bottom - top),
                    double(it->Confidence(tesseract::RIL_WORD))});
  } while (it->Next(tesseract::RIL_WORD));
  close_line();
  return blocks;
}

// Below this mean word confidence a page may be lying the wrong way up; pages read upright
// score far above it.
constexpr int kDoubtfulConfidence = 60;
// Orientation verdicts the orientation data is less sure of than this are not acted on.
constexpr float kOrientationConfidence = 1.5F;
// How much lower the mean word confidence of a page read turned upright may be than that of
// the page as it came: a sideways page reads about as confidently as an upright one.
constexpr int kTurnedConfidenceLoss = 10;

// A page read the wrong way up gives words the engine doubts, and one lying on its side gives
// lines that run downwards: only such pages pay for finding out which way up they lie.
bool may_lie_turned(tesseract::TessBaseAPI& api, const std::vector<OcrBlock>& blocks) {
  bool words = false;
  for (const auto& block : blocks) {
    if (block.lines.empty()) continue;
    if (block.vertical) return true;
    words = true;
  }
  return words && api.MeanTextConf() < kDoubtfulConfidence;
}

// Quarter turns clockwise that set the page upright; 0 when it is upright or cannot be told.
int quarters_to_upright(const std::string& datadir, Pix* page, int dpi) {
  ThreadEngines& engines = engines_in(datadir);
  if (!engines.orientation) {
    // The orientation data only exists for the older engine.
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(datadir.c_str(), "osd", tesseract::OEM_TESSERACT_ONLY) != 0) return 0;
    engines.orientation = std::move(api);
  }
  tesseract::TessBaseAPI& api = *engines.orientation;
  api.SetImage(page);
  api.SetSourceResolution(dpi);
  int degrees = 0;  // how far the page lies turned clockwise
  float confidence = 0, script_confidence = 0;
  const char* script = nullptr;
  const bool found = api.DetectOrientationScript(&degrees, &confidence, &script, &script_confidence);
  api.Clear();
  if (!found || confidence < kOrientationConfidence) return 0;
  return ((360 - degrees) % 360) / 90;
}

// The engine for a language's vertical data ("jpn" has "jpn_vert"), when it is installed.
tesseract::TessBaseAPI* vertical_engine(const std::string& datadir, const std::string& code) {
  ThreadEngines& engines = engines_in(datadir);
  const std::string vertical_code = code + "_vert";
  if (engines.vertical && engines.vertical_code == vertical_code) return engines.vertical.get();
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(datadir) / (vertical_code + ".traineddata"), ec)) return nullptr;
  engines.vertical = load_engine(datadir, vertical_code, tesseract::PSM_SINGLE_BLOCK_VERT_TEXT);
  engines.vertical_code = engines.vertical ? vertical_code : "";
  return engines.vertical.get();
}

// The blocks an engine reads inside one region, with a little room around it so that glyphs on
// its edge come whole; the boxes stay in the page's coordinates.
std::vector<OcrBlock> read_region(tesseract::TessBaseAPI& api, Pix* page, const Region& region) {
  const int width = pixGetWidth(page), height = pixGetHeight(page);
  const int margin = std::max(4, (region.right - region.left) / 20);
  const int left = std::max(0, region.left - margin), top = std::max(0, region.top - margin);
  api.SetRectangle(left, top, std::min(width, region.right + margin) - left, std::min(height, region.bottom + margin) - top);
  if (api.Recognize(nullptr) != 0) return {};
  return engine_blocks(api);
}

// A vertical reading this sure of its words is taken whatever the horizontal one gave.
constexpr int kVerticalConfidence = 60;

// One region read with the vertical data, whose model knows upright glyphs stacked downwards, as
// one vertical block.
OcrBlock read_down(tesseract::TessBaseAPI& vertical, Pix* page, const Region& region, double skew) {
  OcrBlock block{{}, true, skew};
  for (auto& found : read_region(vertical, page, region))
    for (auto& line : found.lines) block.lines.push_back(std::move(line));
  return block;
}

// Each block is decided on its own: the engine takes a few horizontal lines for vertical ones,
// and the vertical model reads those worse than the horizontal one did.
bool down_is_surer(int down, int across) { return down >= kVerticalConfidence || down >= across; }

// Vertical blocks of a page read across, read again with the vertical data; the horizontal model
// makes nonsense of them.
void read_vertical_blocks(tesseract::TessBaseAPI& vertical, Pix* page, int dpi, std::vector<OcrBlock>& blocks,
                          const std::vector<Region>& regions) {
  vertical.SetImage(page);
  vertical.SetSourceResolution(dpi);
  for (size_t b = 0; b < blocks.size() && b < regions.size(); ++b) {
    if (!blocks[b].vertical) continue;
    OcrBlock down = read_down(vertical, page, regions[b], blocks[b].skew);
    if (down.lines.empty()) continue;
    if (down_is_surer(confidence_of({down}), confidence_of({blocks[b]})))
      blocks[b] = std::move(down);
    else
      blocks[b].vertical = false;
  }
  vertical.Clear();
}

// A block as the engine's layout found it, before any recognition.
struct LaidBlock {
  Region region;
  bool vertical = false;
  double skew = 0;
};

std::vector<LaidBlock> laid_out_blocks(tesseract::TessBaseAPI& api) {
  std::vector<LaidBlock> laid;
  std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
  if (!it) return laid;
  it->Begin();
  do {
    tesseract::Orientation orientation{};
    tesseract::WritingDirection direction{};
    tesseract::TextlineOrder order{};
    float deskew = 0;
    it->Orientation(&orientation, &direction, &order, &deskew);
    LaidBlock block{{}, direction == tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM, kSkewSign * deskew};
    if (it->BoundingBox(tesseract::RIL_BLOCK, &block.region.left, &block.region.top, &block.region.right,
                        &block.region.bottom))
      laid.push_back(block);
  } while (it->Next(tesseract::RIL_BLOCK));
  return laid;
}

// A page set in vertical columns, read block by block: its vertical blocks with the vertical
// data, the others (a heading set across, a caption) with the reading engine. Reading the whole
// page across first would cost as much as the page itself and is thrown away for the columns;
// a vertical block is read across too only when the vertical reading is unsure of it, and the
// surer reading is kept, as a page read across first keeps it.
std::vector<OcrBlock> read_block_by_block(tesseract::TessBaseAPI& across, tesseract::TessBaseAPI& down, Pix* page,
                                          int dpi, const std::vector<LaidBlock>& laid) {
  for (tesseract::TessBaseAPI* api : {&across, &down}) {
    api->SetImage(page);
    api->SetSourceResolution(dpi);
  }
  std::vector<OcrBlock> blocks;
  for (const LaidBlock& block : laid) {
    if (!block.vertical) {
      for (auto& found : read_region(across, page, block.region)) blocks.push_back(std::move(found));
      continue;
    }
    OcrBlock down_block = read_down(down, page, block.region, block.skew);
    const int sure_down = down_block.lines.empty() ? -1 : confidence_of({down_block});
    if (sure_down >= kVerticalConfidence) {
      blocks.push_back(std::move(down_block));
      continue;
    }
    std::vector<OcrBlock> read_across = read_region(across, page, block.region);
    if (!down_block.lines.empty() && down_is_surer(sure_down, confidence_of(read_across))) {
      blocks.push_back(std::move(down_block));
      continue;
    }
    for (auto& found : read_across) {
      found.vertical = false;
      found.skew = block.skew;
      if (!found.lines.empty()) blocks.push_back(std::move(found));
    }
  }
  return blocks;
}

class TesseractAdapter final : public OcrAdapter {
 public:
  std::vector<std::string> languages() override {
    std::vector<std::string> tags;
    for (const auto& language : installed()) tags.push_back(language.tag);
    return tags;
  }

  int max_dimension() override { return _load() ? kTesseractMaxSide : kUnknownMaxSide; }

  std::string image_to_text(const std::string& path, const std::optional<std::string>& tag) override {
    const Binding* bound = _load();
    if (!bound) throw Failure("OcrError", "Tesseract の文字認識を呼べません。\n" + _load_error);
    const std::optional<std::string> wanted = tag ? tag : japanese_tag();
    if (!wanted) throw Failure("OcrError", "この PC には日本語の文字認識が入っていません。");
    return _recognize(*bound, path, *wanted, 0).text;
  }

  OcrText read_image(const std::string& path, double dpi, const std::optional<std::string>& tag) override {
    const Binding* bound = _load();
    if (!bound) throw Failure("OcrError", "Tesseract の文字認識を呼べません。\n" + _load_error);
    const std::optional<std::string> wanted = tag ? tag : japanese_tag();
    if (!wanted) throw Failure("OcrError", "この PC には日本語の文字認識が入っていません。");
    return _recognize(*bound, path, *wanted, dpi);
  }

 protected:
  std::optional<std::string> binding() override {
    if (const Binding* bound = _load()) return bound->which;
    return std::nullopt;
  }
  std::string load_error() override {
    _load();
    return _load_error;
  }

 private:
  struct Binding {
    std::string which;
    std::string datadir;
  };

  // Tried once per process, whichever thread comes first; a failure is kept, never retried.
  const Binding* _load() {
    std::call_once(_once, [this] {
      try {
        _binding = bind();
        _load_error.clear();
      } catch (const std::exception& e) {
        _load_error = error_text(e);
      }
    });
    return _binding ? &*_binding : nullptr;
  }

  static Binding bind() {
    const std::string version = tesseract::TessBaseAPI::Version();
    if (std::atoi(version.c_str()) < 4)
      throw Failure("ImportError", "Tesseract " + version + " は古すぎます（4 以上が要ります）");
    // Tesseract settles its data folder (TESSDATA_PREFIX or the built-in one) before it looks
    // for a language, so a probe with a name that cannot exist reveals it without loading any.
    tesseract::TessBaseAPI probe;
    // The engine's messages go to the standard error stream unless sent elsewhere (a setting
    // shared by all engines); the adapter writes no log.
    probe.SetVariable("debug_file", "/dev/null");
    probe.Init(nullptr, "kasanemi-probe", tesseract::OEM_DEFAULT);
    const char* found = probe.GetDatapath();
    const std::string datadir = found ? found : "";
    if (datadir.empty()) throw Failure("ImportError", "Tesseract " + version + " が言語データの場所を示しません");
    std::error_code ec;
    if (!fs::is_directory(datadir, ec))
      throw Failure("FileNotFoundError", "Tesseract " + version + " の言語データのフォルダがありません: " + datadir);
    // Leptonica would print its complaints about unreadable images; the adapter writes no log.
    setMsgSeverity(L_SEVERITY_NONE);
    return {"primary", datadir};
  }

  // Japanese first, as a Japanese desktop lists it; then the others by file name.
  std::vector<Installed> installed() {
    const Binding* bound = _load();
    if (!bound) return {};
    std::vector<Installed> found;
    std::error_code ec;
    for (fs::directory_iterator it(bound->datadir, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path file = it->path();
      if (file.extension() != ".traineddata" || !it->is_regular_file(ec)) continue;
      const std::string code = file.stem().string();
      // Orientation detection and equations are not languages one reads text in, and vertical
      // data serves the language it belongs to.
      if (code == "osd" || code == "equ" || code.ends_with("_vert")) continue;
      found.push_back({code, tag_of(code)});
    }
    if (ec) return {};
    std::sort(found.begin(), found.end(), [](const Installed& a, const Installed& b) {
      const bool ja = primary_subtag(a.tag) == "ja", jb = primary_subtag(b.tag) == "ja";
      return ja != jb ? ja : a.code < b.code;
    });
    return found;
  }

  // The engine for a tag: the same tag, else the same language; when none exists, the user's
  // own languages, as the system's OCR would fall back.
  tesseract::TessBaseAPI* engine_for_tag(const Binding& bound, const std::string& tag) {
    const auto languages = installed();
    auto pick = [&](auto matches) -> tesseract::TessBaseAPI* {
      for (const auto& language : languages)
        if (matches(language))
          if (auto* api = engine_for(bound.datadir, language.code)) return api;
      return nullptr;
    };
    const std::string wanted = to_lower(tag), language = primary_subtag(tag);
    if (auto* api = pick([&](const Installed& l) { return to_lower(l.tag) == wanted; })) return api;
    if (auto* api = pick([&](const Installed& l) { return to_lower(l.tag) == language; })) return api;
    if (auto* api = pick([&](const Installed& l) { return primary_subtag(l.tag) == language; })) return api;
    for (const auto& own : profile_languages())
      if (auto* api = pick([&](const Installed& l) { return primary_subtag(l.tag) == own; })) return api;
    return nullptr;
  }

  OcrText _recognize(const Binding& bound, const std::string& path, const std::string& tag, double dpi) {
    const std::string absolute = fs::absolute(fs::path(path)).string();
    std::error_code ec;
    if (!fs::is_regular_file(absolute, ec)) throw Failure("FileNotFoundError", "画像ファイルがありません: " + absolute);
    // The engine works on grey anyway; handing it grey spares it thresholding three channels.
    PixPtr image = read_grey(absolute);
    if (!image) throw Failure("OSError", "画像として読めません: " + absolute);

    keep_openmp_on_this_thread();
    tesseract::TessBaseAPI* api = engine_for_tag(bound, tag);
    if (!api) throw Failure("OcrError", "OCR の仕組みを用意できませんでした。");

    // The engine sizes its noise filters and its search for diacritics by the resolution; left to
    // judge it from Japanese text it guesses far too high and breaks strokes off their glyphs.
    // Without a known resolution (0) it still has to judge.
    const int resolution = dpi > 0 ? static_cast<int>(std::lround(dpi)) : 0;
    auto recognize = [api, resolution](Pix* pix) {
      api->SetImage(pix);
      api->SetSourceResolution(resolution);
      return api->Recognize(nullptr) == 0;
    };
    Pix* page = image.get();
    // The layout first: a page set in vertical columns that lies upright is read block by block;
    // any other page is recognised whole on the same layout, which the engine keeps.
    api->SetImage(page);
    api->SetSourceResolution(resolution);
    const std::vector<LaidBlock> laid = laid_out_blocks(*api);
    std::optional<int> quarters;  // the orientation data's verdict, once asked for
    if (std::any_of(laid.begin(), laid.end(), [](const LaidBlock& block) { return block.vertical; }))
      if (auto* vertical = vertical_engine(bound.datadir, t_engines.code))
        if ((quarters = quarters_to_upright(bound.datadir, page, resolution)) == 0) {
          std::vector<OcrBlock> blocks = without_noise(read_block_by_block(*api, *vertical, page, resolution, laid));
          const double used_dpi = api->GetSourceYResolution();
          api->Clear();
          vertical->Clear();
          return {join(lines_in_order(blocks), "\n"), confidence_of(blocks), used_dpi};
        }
    const bool done = api->Recognize(nullptr) == 0;
    if (!done) {
      api->Clear();
      throw Failure("OcrError", "Tesseract が画像を読み取れませんでした: " + absolute);
    }
    std::vector<Region> regions;
    std::vector<OcrBlock> blocks = engine_blocks(*api, &regions);
    PixPtr upright;
    const bool doubtful = may_lie_turned(*api, blocks);
    if (doubtful && !quarters) quarters = quarters_to_upright(bound.datadir, page, resolution);
    if (doubtful && *quarters != 0) {
      const int first_confidence = api->MeanTextConf();
      upright.reset(pixRotateOrth(page, *quarters));
      // A verdict on little text can be wrong; a turned reading the engine trusts clearly
      // less than the first one is not taken.
      if (upright && recognize(upright.get()) && api->MeanTextConf() >= first_confidence - kTurnedConfidenceLoss) {
        page = upright.get();
        regions.clear();
        blocks = engine_blocks(*api, &regions);
      }
    }
    const double used_dpi = api->GetSourceYResolution();
    api->Clear();
    if (std::any_of(blocks.begin(), blocks.end(), [](const OcrBlock& block) { return block.vertical; }))
      if (auto* vertical = vertical_engine(bound.datadir, t_engines.code))
        read_vertical_blocks(*vertical, page, resolution, blocks, regions);
    blocks = without_noise(std::move(blocks));
    return {join(lines_in_order(blocks), "\n"), confidence_of(blocks), used_dpi};
  }

  std::once_flag _once;
  std::optional<Binding> _binding;
  std::string _load_error;
};

}  // namespace

void release_thread_engine() { t_engines = {}; }

std::shared_ptr<OcrAdapter> tesseract_adapter() {
  static const auto adapter = std::make_shared<TesseractAdapter>();
  return adapter;
}

std::shared_ptr<OcrAdapter> system_ocr_adapter() { return tesseract_adapter(); }

const OcrEngineNames& ocr_engine_names() {
  static const OcrEngineNames names{"ocr_tesseract", "Tesseract", "Poppler", "sudo apt-get install libpoppler-cpp-dev",
                                    "端末の sudo apt install tesseract-ocr-jpn から追加できることがあります。"};
  return names;
}

}  // namespace kasanemi
