// --report FILE.pdf: one PDF of every file measured in the run, read back with poppler's
// tools (pdfinfo, pdftotext, pdftoppm): the pages, the searchable text of a batch of three
// with its summary table, the graph's curve in a rendered page, a very long file name kept
// inside the page, a report onto a named pipe, one that cannot be written, and no Qt loaded
// without --report. A batch's pages are drawn as its files are measured and its summary put
// first afterwards: qpdf, a second reader, checks the document's structure and reads the
// pages' labels.
// A 1 kHz stereo sine with its peak at P dBFS measures P LUFS integrated and P dBTP true peak
// (BS.1770: -3.01 dB for the sine's mean square, +3.01 dB for the second channel; the
// K-weighting is 0 dB at 1 kHz to a tenth); its loudness range is 0 LU. EBU R 128 asks for
// -23 +/- 1 LUFS and at most -1 dBTP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "CliFixtures.h"
#include "CliRunner.h"
#include "Deadlines.h"
#include "audio/verdict/Quantity.h"

namespace {

namespace fs = std::filesystem;

// A program (found on PATH) run to its end without a shell, its standard output kept.
struct ProgramRun {
  int status = -1;
  std::string out;
};

ProgramRun runProgram(const std::vector<std::string>& args, const fs::path& dir) {
  const fs::path outPath = dir / "program-stdout";
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) ::_exit(127);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ProgramRun run;
  int raw = 0;
  if (pid > 0 && ::waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  run.out = cli::readFile(outPath);
  fs::remove(outPath);
  return run;
}

int pageCount(const fs::path& pdf, const fs::path& dir) {
  const ProgramRun info = runProgram({"pdfinfo", pdf.string()}, dir);
  std::smatch match;
  if (!std::regex_search(info.out, match, std::regex("Pages: +([0-9]+)"))) return -1;
  return std::stoi(match[1]);
}

// What qpdf makes of the document: whether its check finds no fault, and each page's label
// as the document numbers it ("i", "ii", "1", ...), in page order; empty when it has none.
struct PdfStructure {
  bool sound = false;
  std::vector<std::string> labels;
};

std::string romanNumeral(int number) {
  static const char* const kNumerals[] = {"", "i", "ii", "iii", "iv", "v", "vi", "vii", "viii"};
  return number < 9 ? kNumerals[number] : "?";
}

PdfStructure pdfStructure(const fs::path& pdf, const fs::path& dir) {
  PdfStructure structure;
  const ProgramRun check = runProgram({"qpdf", "--check", pdf.string()}, dir);
  structure.sound = check.status == 0 &&
                    check.out.find("No syntax or stream encoding errors") != std::string::npos;
  const ProgramRun pages = runProgram({"qpdf", "--json", "--json-key=pages", pdf.string()}, dir);
  const auto json = nlohmann::json::parse(pages.out, nullptr, false);
  if (json.is_discarded() || !json.contains("pages")) return structure;
  for (const auto& page : json["pages"]) {
    if (!page.contains("label") || page["label"].is_null()) {
      structure.labels.emplace_back();
      continue;
    }
    const int number = page["label"].value("/St", 1);
    structure.labels.push_back(page["label"].value("/S", "") == "/r" ? romanNumeral(number)
                                                                     : std::to_string(number));
  }
  return structure;
}

std::string pdfText(const fs::path& pdf, const fs::path& dir, int page = 0) {
  std::vector<std::string> args = {"pdftotext", "-layout"};
  if (page > 0) args.insert(args.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
  args.insert(args.end(), {pdf.string(), "-"});
  return runProgram(args, dir).out;
}

// A page rendered by pdftoppm as a binary PPM (P6), RGB.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* at(int x, int y) const { return &rgb[3 * (std::size_t(y) * width + x)]; }
};

std::optional<Picture> renderPage(const fs::path& pdf, int page, const fs::path& dir) {
  const fs::path prefix = dir / "page";
  const ProgramRun run =
      runProgram({"pdftoppm", "-r", "100", "-singlefile", "-f", std::to_string(page), "-l",
                  std::to_string(page), pdf.string(), prefix.string()},
                 dir);
  const fs::path ppm = prefix.string() + ".ppm";
  if (run.status != 0 || !fs::exists(ppm)) return std::nullopt;
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  Picture picture;
  in >> magic >> picture.width >> picture.height >> maxValue;
  in.get();  // the one whitespace byte before the samples
  picture.rgb.resize(3 * std::size_t(picture.width) * picture.height);
  in.read(reinterpret_cast<char*>(picture.rgb.data()), std::streamsize(picture.rgb.size()));
  fs::remove(ppm);
  if (magic != "P6" || maxValue != 255 || !in) return std::nullopt;
  return picture;
}

// The box of black pixels: the graph's background, the only black on a page.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

Box blackBox(const Picture& picture) {
  Box box;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const unsigned char* p = picture.at(x, y);
      if (p[0] + p[1] + p[2] < 12) {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
    }
  }
  return box;
}

// The rows of column x that show the short-term curve's green, from the top down to the first
// gap: the curve, not the legend's swatch of the same green below the plot.
std::vector<int> greenRows(const Picture& picture, int x, const Box& box) {
  std::vector<int> rows;
  for (int y = box.top; y <= box.bottom; ++y) {
    const unsigned char* p = picture.at(x, y);
    if (!(p[1] > 150 && p[0] < 100 && p[2] < 100)) continue;
    if (!rows.empty() && y - rows.back() > 3) break;
    rows.push_back(y);
  }
  return rows;
}

// LD_DEBUG set for the children run while it lives (the dynamic loader then names every
// library it loads on standard error), and the environment as it was after.
class LoaderTrace {
 public:
  LoaderTrace() {
    if (const char* was = std::getenv("LD_DEBUG")) previous_ = was;
    ::setenv("LD_DEBUG", "files", 1);
  }
  ~LoaderTrace() {
    if (previous_) {
      ::setenv("LD_DEBUG", previous_->c_str(), 1);
    } else {
      ::unsetenv("LD_DEBUG");
    }
  }

 private:
  std::optional<std::string> previous_;
};

class Report : public testing::Test {
 protected:
  // The report's module is built with the window (VELLACOR_BUILD_GUI); without it there is
  // no report to read.
  void SetUp() override {
    if (!fs::exists(fs::path(ANALYSE_EXECUTABLE).parent_path() / "libvellacor-report.so")) {
      GTEST_SKIP() << "the report module was not built (VELLACOR_BUILD_GUI=OFF)";
    }
  }

  fixtures::TempDir dir;
};

TEST_F(Report, ABatchOfThreeHasASummaryPageAndAPageEachWithItsValuesAndVerdicts) {
  const auto onTarget = cli::writeSine(dir / "on-target.wav", -23.0, 10.0);
  const auto loud = cli::writeSine(dir / "loud.wav", -20.0, 10.0);
  const auto quiet = cli::writeSine(dir / "quiet.wav", -30.0, 10.0);
  const fs::path pdf = dir / "batch.pdf";
  const cli::CliRun r = cli::runCli({"--jsonl", "--spec", "ebu-r128", "--report", pdf.string(),
                                     onTarget.string(), loud.string(), quiet.string()},
                                    dir.path());
  EXPECT_EQ(r.status, 3) << r.err;  // two files fail EBU R 128
  EXPECT_EQ(r.out.find("timeline"), std::string::npos) << "the report's history stays out";
  ASSERT_EQ(cli::parseJsonLines(r.out).size(), 3u);
  ASSERT_EQ(pageCount(pdf, dir.path()), 4) << "a summary page, then one page a file";

  // The summary: a row a file, in the order given, its values and verdict in columns.
  const std::string summary = pdfText(pdf, dir.path(), 1);
  EXPECT_NE(summary.find("Summary: 3 files"), std::string::npos) << summary;
  EXPECT_TRUE(
      std::regex_search(summary, std::regex("File +Integrated +Range +True peak +EBU R 128")))
      << summary;
  const std::string rows =
      "on-target\\.wav +-23\\.0 LUFS +0\\.0 LU +-23\\.0 dBTP +PASS\\s+"
      "loud\\.wav +-20\\.0 LUFS +0\\.0 LU +-20\\.0 dBTP +FAIL\\s+"
      "quiet\\.wav +-30\\.0 LUFS +0\\.0 LU +-30\\.0 dBTP +FAIL";
  EXPECT_TRUE(std::regex_search(summary, std::regex(rows))) << summary;
  EXPECT_NE(summary.find("Page i\n"), std::string::npos) << summary;
  const PdfStructure structure = pdfStructure(pdf, dir.path());
  EXPECT_TRUE(structure.sound);
  EXPECT_EQ(structure.labels, (std::vector<std::string>{"i", "1", "2", "3"}));
  EXPECT_NE(runProgram({"pdfinfo", pdf.string()}, dir.path())
                .out.find("Title:           Loudness report: 3 files\n"),
            std::string::npos);

  // Each file's page: its name, size (48000 * 10 frames of 4 bytes and the 44-byte header),
  // length, format, values, the graph's heading and the checks against the limits.
  struct Page {
    int number;
    std::string name;
    std::string integrated;
    std::string verdict;
    std::string integratedCheck;
  };
  const Page pages[] = {
      {2, "on-target.wav", "-23.0 LUFS", "PASS", "-23.0 LUFS +-24.0 to -22.0 LUFS +PASS"},
      {3, "loud.wav", "-20.0 LUFS", "FAIL", "-20.0 LUFS +-24.0 to -22.0 LUFS +FAIL"},
      {4, "quiet.wav", "-30.0 LUFS", "FAIL", "-30.0 LUFS +-24.0 to -22.0 LUFS +FAIL"},
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(page.name);
    const std::string text = pdfText(pdf, dir.path(), page.number);
    for (const std::string& expected :
         {page.name, std::string("1.9 MB (1,920,044 bytes)"), std::string("0:10.0 (10.0 s)"),
          std::string("48 kHz, stereo, 16-bit integer"), page.integrated,
          std::string("Loudness history"), std::string("Specifications"),
          // the graph's legend names the first delivery specification's band and ceiling
          std::string("Tolerance -24.0 to -22.0 LUFS"), std::string("Ceiling -1.0 dBTP"),
          // drawn as they come: the files' pages count from 1 after the summary's
          "Page " + std::to_string(page.number - 1) + "\n"}) {
      EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    EXPECT_FALSE(std::regex_search(text, std::regex("Page [0-9]+ of"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("EBU R 128 +" + page.verdict))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("Integrated loudness +" + page.integratedCheck)))
        << text;
    EXPECT_TRUE(
        std::regex_search(text, std::regex("True peak +-[0-9.]+ dBTP +at most -1.0 dBTP +PASS")))
        << text;
  }
  // Written whole and renamed into place: nothing else is left in the folder.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{"batch.pdf", "loud.wav", "on-target.wav", "quiet.wav"}));
}

// The names in folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Fifty files: the summary (some 40 rows a page) takes two pages, drawn after the fifty pages
// of the files and put before them, in their order, numbered i and ii; the files' pages follow
// from 1 in input order.
TEST_F(Report, ASummaryOfTwoPagesComesFirstAndTheFilesPagesAfterItInOrder) {
  const fs::path folder = dir / "batch";
  fs::create_directory(folder);
  constexpr int kFiles = 50;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "tone-%02d.wav", i);
    cli::writeSine(folder / name, -20.0 - i % 5, 0.5, 1);
  }
  const fs::path pdf = dir / "fifty.pdf";
  const cli::CliRun r =
      cli::runCli({"--jsonl", "-j", "4", "--report", pdf.string(), folder.string()}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(pageCount(pdf, dir.path()), kFiles + 2);
  const PdfStructure structure = pdfStructure(pdf, dir.path());
  EXPECT_TRUE(structure.sound);
  std::vector<std::string> labels = {"i", "ii"};
  for (int n = 1; n <= kFiles; ++n) labels.push_back(std::to_string(n));
  EXPECT_EQ(structure.labels, labels);

  const std::string first = pdfText(pdf, dir.path(), 1);
  const std::string second = pdfText(pdf, dir.path(), 2);
  EXPECT_NE(first.find("Summary: 50 files"), std::string::npos) << first;
  EXPECT_NE(first.find("tone-00.wav"), std::string::npos) << first;
  EXPECT_NE(first.find("Page i\n"), std::string::npos) << first;
  EXPECT_NE(second.find("tone-49.wav"), std::string::npos) << second;
  EXPECT_NE(second.find("Page ii\n"), std::string::npos) << second;
  EXPECT_NE(second.find("File "), std::string::npos) << "the table's head again\n" << second;
  for (const int file : {0, 1, 25, 49}) {
    SCOPED_TRACE(file);
    const std::string text = pdfText(pdf, dir.path(), file + 3);
    char name[32];
    std::snprintf(name, sizeof name, "tone-%02d.wav", file);
    EXPECT_NE(text.find(name), std::string::npos) << text;
    EXPECT_NE(text.find("Loudness history"), std::string::npos) << text;
    EXPECT_NE(text.find("Page " + std::to_string(file + 1) + "\n"), std::string::npos) << text;
  }
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"batch", "fifty.pdf"}))
      << "no temporary file left";
}

// A batch's report is drawn as the files are measured, into a temporary file: a run that ends
// without writing it (its results could not be written; no file measured) leaves no
// temporary file, and a report already at the name keeps its bytes.
TEST_F(Report, ABatchWhoseReportIsNotWrittenLeavesNothingAndKeepsTheOldReport) {
  const auto first = cli::writeSine(dir / "first.wav", -23.0, 1.0);
  const auto second = cli::writeSine(dir / "second.wav", -23.0, 1.0);
  const fs::path pdf = dir / "old.pdf";
  struct Case {
    std::string name;
    std::vector<std::string> files;
    fs::path stdoutPath;
    std::string words;
  };
  const Case cases[] = {
      {"the results cannot be written",
       {first.string(), second.string()},
       "/dev/full",
       "cannot write the results"},
      {"no file measured",
       {(dir / "absent-1.wav").string(), (dir / "absent-2.wav").string()},
       dir / "out.jsonl",
       "no file was measured"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(pdf) << "the report of an earlier run";
    std::vector<std::string> args = {"--jsonl", "--report", pdf.string()};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const fs::path err = dir / "err.txt";
    cli::CliProcess process(args, c.stdoutPath, err);
    EXPECT_EQ(process.wait(), 1);
    EXPECT_NE(cli::readFile(err).find(c.words), std::string::npos) << cli::readFile(err);
    EXPECT_EQ(cli::readFile(pdf), "the report of an earlier run");
    fs::remove(err);
    fs::remove(dir / "out.jsonl");
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{"first.wav", "old.pdf", "second.wav"}));
  }
}

// Ctrl-C mid-batch: the files measured by then are reported, summary first, and nothing is
// left half-written beside the report.
TEST_F(Report, ABatchStoppedByCtrlCReportsTheFilesDone) {
  const fs::path folder = dir / "batch";
  fs::create_directory(folder);
  // Some 12 ms a file here, one at a time: a few hundred milliseconds for the signal to land.
  constexpr int kFiles = 32;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d.wav", i);
    cli::writeSine(folder / name, -20.0, 20.0, 1);
  }
  const fs::path pdf = dir / "stopped.pdf";
  const fs::path out = dir / "out.jsonl";
  cli::CliProcess process({"--jsonl", "-j", "1", "--report", pdf.string(), folder.string()}, out,
                          dir / "err.txt");
  const auto deadline =
      std::chrono::steady_clock::now() + fixtures::scaledDeadline(std::chrono::seconds(60));
  while (cli::readFile(out).find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(process.pid(), SIGINT);
  ASSERT_EQ(process.wait(), 130) << cli::readFile(dir / "err.txt");
  const std::size_t done = cli::parseJsonLines(cli::readFile(out)).size();
  ASSERT_GE(done, 1u);
  ASSERT_LT(done, static_cast<std::size_t>(kFiles)) << "the run was not cut short";
  EXPECT_EQ(pageCount(pdf, dir.path()), static_cast<int>(done) + (done > 1 ? 1 : 0));
  EXPECT_TRUE(pdfStructure(pdf, dir.path()).sound);
  EXPECT_NE(pdfText(pdf, dir.path(), 1).find(done > 1 ? "Summary: " : "00.wav"), std::string::npos);
  fs::remove(out);
  fs::remove(dir / "err.txt");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"batch", "stopped.pdf"}));
}

// Seven specifications: the summary's verdicts come three to a table, so three tables, each
// listing the files again, and no verdict's word is broken to fit its column.
TEST_F(Report, ManySpecificationsKeepTheirWordsWhole) {
  const auto onTarget = cli::writeSine(dir / "on-target.wav", -23.0, 4.0);
  const auto blip = cli::writeSine(dir / "blip.wav", -23.0, 0.2);
  const fs::path pdf = dir / "many.pdf";
  std::vector<std::string> args;
  for (const char* id : {"ebu-r128", "ebu-r128-s1", "atsc-a85", "arib-tr-b32", "aes-td1008",
                         "apple-podcasts", "spotify"}) {
    args.insert(args.end(), {"--spec", id});
  }
  args.insert(args.end(), {"--report", pdf.string(), onTarget.string(), blip.string()});
  const cli::CliRun r = cli::runCli(args, dir.path());
  ASSERT_NE(r.status, 1) << r.err;
  const std::string summary = pdfText(pdf, dir.path(), 1);
  const std::regex head("File +Integrated +Range +True peak");
  EXPECT_EQ(std::distance(std::sregex_iterator(summary.begin(), summary.end(), head),
                          std::sregex_iterator()),
            3)
      << summary;
  EXPECT_NE(summary.find("MEASURABLE"), std::string::npos) << summary;
  for (const char* broken : {"PAS\\b", "FAI\\b", "MEAS\\b", "MEASU"}) {
    const std::regex piece(std::string("\\b") + broken + "(?!RABLE)");
    EXPECT_FALSE(std::regex_search(summary, piece)) << broken << "\n" << summary;
  }
}

// Ten seconds at -30 dBFS, then ten at -15: the short-term curve lies lower in the graph's
// first half than in its second, where the green must be.
TEST_F(Report, TheGraphShowsTheCurveWhereTheLevelsAre) {
  const fs::path step = dir / "step.wav";
  const double quiet = std::pow(10.0, -30.0 / 20.0);
  const double loud = std::pow(10.0, -15.0 / 20.0);
  fixtures::writeWav(step, {48000, 2, 20 * 48000, [&](std::int64_t frame, int) {
                              const double amplitude = frame < 10 * 48000 ? quiet : loud;
                              return amplitude * std::sin(2.0 * M_PI * 1000.0 * frame / 48000.0);
                            }});
  const fs::path pdf = dir / "step.pdf";
  const cli::CliRun r = cli::runCli({"--report", pdf.string(), step.string()}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(pageCount(pdf, dir.path()), 1) << "one file: no summary page";
  const auto picture = renderPage(pdf, 1, dir.path());
  ASSERT_TRUE(picture.has_value());
  const Box box = blackBox(*picture);
  ASSERT_GT(box.right - box.left, picture->width / 2) << "the graph spans the page's width";
  ASSERT_GT(box.bottom - box.top, 100);
  // The plot lies inside the graph's margins; a quarter and three quarters of the way along
  // the box fall in the two halves of the file, away from the step.
  const int early = box.left + (box.right - box.left) / 4;
  const int late = box.left + 3 * (box.right - box.left) / 4;
  const auto earlyRows = greenRows(*picture, early, box);
  const auto lateRows = greenRows(*picture, late, box);
  ASSERT_FALSE(earlyRows.empty()) << "no curve at x = " << early;
  ASSERT_FALSE(lateRows.empty()) << "no curve at x = " << late;
  EXPECT_LT(lateRows.back(), earlyRows.front()) << "the louder half is drawn higher";
  // Away from the curve there is no green: a column left of the plot (and of the legend's
  // swatches).
  EXPECT_TRUE(greenRows(*picture, box.left + 2, box).empty());
}

// A file name of 240 characters, one word, in a folder of a long name: every word pdftotext
// finds lies within the page, in the summary's cell and in the file's page title alike.
TEST_F(Report, AVeryLongFileNameStaysInsideThePage) {
  const fs::path folder = dir / std::string(120, 'f');
  fs::create_directory(folder);
  const std::string longName = "take_" + std::string(231, 'x') + ".wav";
  const auto first = cli::writeSine(folder / longName, -23.0, 2.0);
  const auto second = cli::writeSine(dir / "short name with spaces.wav", -23.0, 2.0);
  const fs::path pdf = dir / "long.pdf";
  const cli::CliRun r =
      cli::runCli({"--report", pdf.string(), first.string(), second.string()}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string boxes = runProgram({"pdftotext", "-bbox", pdf.string(), "-"}, dir.path()).out;
  std::smatch page;
  ASSERT_TRUE(std::regex_search(boxes, page, std::regex("<page width=\"([0-9.]+)\"")));
  const double width = std::stod(page[1]);
  EXPECT_NEAR(width, 595.3, 0.5) << "A4";
  const std::regex word("<word xMin=\"([-0-9.]+)\" yMin=\"[-0-9.]+\" xMax=\"([-0-9.]+)\"");
  int words = 0;
  bool sawLongName = false;
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word);
       it != std::sregex_iterator(); ++it) {
    ++words;
    const double left = std::stod((*it)[1]);
    const double right = std::stod((*it)[2]);
    EXPECT_GE(left, 0.0) << it->str();
    EXPECT_LE(right, width) << it->str();
  }
  sawLongName = boxes.find(">take_xxxx") != std::string::npos;
  EXPECT_GT(words, 50);
  EXPECT_TRUE(sawLongName) << "the name's start is shown";
}

// A FLAC frame whose sync bytes are gone is passed over as silence: the report says so, and
// names the codec and the 16-bit resolution FLAC kept.
TEST_F(Report, DamagedAudioAndTheCodecAreOnTheFilesPage) {
  const auto source = cli::writeSine(dir / "source.wav", -23.0, 10.0);
  const fs::path damaged = dir / "damaged.flac";
  fixtures::encode(source, damaged, "-c:a flac");
  fixtures::zeroFlacFrameSync(damaged, 0.5);
  const fs::path pdf = dir / "damaged.pdf";
  const cli::CliRun r = cli::runCli({"--report", pdf.string(), damaged.string()}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = pdfText(pdf, dir.path());
  EXPECT_TRUE(
      std::regex_search(text, std::regex("Damaged audio +1 frames \\([0-9.]+ s\\) passed over")))
      << text;
  EXPECT_NE(text.find("FLAC (Free Lossless Audio Codec), 48 kHz, stereo, 16-bit integer"),
            std::string::npos)
      << text;
}

// 0.2 s holds no 400 ms block: EBU R 128's integrated check cannot be made, and the report
// says so and why, on lines of their own, with the verdict's name, head and checks together.
TEST_F(Report, ACheckThatCannotBeMadeSaysWhy) {
  const auto blip = cli::writeSine(dir / "blip.wav", -23.0, 0.2);
  const fs::path pdf = dir / "blip.pdf";
  const cli::CliRun r =
      cli::runCli({"--spec", "ebu-r128", "--report", pdf.string(), blip.string()}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = pdfText(pdf, dir.path());
  EXPECT_TRUE(std::regex_search(text, std::regex("EBU R 128 +NOT MEASURABLE\\n+Check +Measured")))
      << text;
  EXPECT_TRUE(std::regex_search(
      text, std::regex("Integrated loudness +-inf LUFS +-24\\.0 to -22\\.0 LUFS +NOT MEASURABLE\\n"
                       " +no value: silent, or too\\n +short to measure")))
      << text;
}

TEST_F(Report, AReportThatCannotBeWrittenIsAFailureAndLeavesNoFile) {
  const auto audio = cli::writeSine(dir / "tone.wav", -23.0, 1.0);
  struct Case {
    std::string name;
    fs::path report;
    std::string words;
  };
  fs::create_directory(dir / "folder.pdf");
  const Case cases[] = {
      {"a missing folder", dir / "missing" / "r.pdf", "does not exist"},
      {"a path under a file", audio / "r.pdf", "does not exist"},
      {"a folder", dir / "folder.pdf", "it is a folder"},
      // The PDF writer names files in text: the byte 0xFF would become U+FFFD, another file.
      {"a name that is not UTF-8", dir / "r\xff.pdf", "its name is not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cli::CliRun r = cli::runCli({"--report", c.report.string(), audio.string()}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write the report '" + c.report.string() + "'"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << "nothing is measured for a report that cannot be written";
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_TRUE(fs::is_directory(dir / "folder.pdf"));
  EXPECT_TRUE(fs::is_empty(dir / "folder.pdf"));
  EXPECT_FALSE(fs::exists(dir / "r\xef\xbf\xbd.pdf"));
}

// A named pipe is written, never replaced by a file of its own name: its reader gets the
// PDF and it stays a pipe. The reader holds it open before the run, its buffer widened to
// take the whole report, and reads once the run has ended.
TEST_F(Report, AReportOntoAPipeGoesToItsReaderAndThePipeStays) {
  const auto audio = cli::writeSine(dir / "tone.wav", -23.0, 1.0);
  const fs::path pipe = dir / "pipe.pdf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 1 << 20), 1 << 20);
  const cli::CliRun r = cli::runCli({"--report", pipe.string(), audio.string()}, dir.path());
  std::string bytes;
  char chunk[65536];
  for (ssize_t n = 0; (n = ::read(reader, chunk, sizeof chunk)) > 0;) bytes.append(chunk, n);
  ::close(reader);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u) << "the reader got the report";
  EXPECT_NE(bytes.find("%%EOF", bytes.size() - 8), std::string::npos) << "whole";
}

// A batch onto a pipe: its pages are kept until the summary is put first, then written.
TEST_F(Report, ABatchReportOntoAPipeGoesToItsReaderWholeWithItsSummaryFirst) {
  const auto first = cli::writeSine(dir / "first.wav", -23.0, 1.0);
  const auto second = cli::writeSine(dir / "second.wav", -23.0, 1.0);
  const fs::path pipe = dir / "pipe.pdf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 1 << 20), 1 << 20);
  const cli::CliRun r =
      cli::runCli({"--report", pipe.string(), first.string(), second.string()}, dir.path());
  std::string bytes;
  char chunk[65536];
  for (ssize_t n = 0; (n = ::read(reader, chunk, sizeof chunk)) > 0;) bytes.append(chunk, n);
  ::close(reader);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_fifo(pipe));
  const fs::path copy = dir / "read.pdf";
  std::ofstream(copy, std::ios::binary) << bytes;
  EXPECT_TRUE(pdfStructure(copy, dir.path()).sound);
  EXPECT_EQ(pdfStructure(copy, dir.path()).labels, (std::vector<std::string>{"i", "1", "2"}));
  EXPECT_NE(pdfText(copy, dir.path(), 1).find("Summary: 2 files"), std::string::npos);
}

TEST_F(Report, AReportOntoAPipeNobodyReadsIsAFailureAndThePipeStays) {
  const auto audio = cli::writeSine(dir / "tone.wav", -23.0, 1.0);
  const fs::path pipe = dir / "pipe.pdf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const cli::CliRun r = cli::runCli({"--report", pipe.string(), audio.string()}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write the report '" + pipe.string() + "'"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("No program is reading from this pipe"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_fifo(pipe));
}

// A file that cannot be measured has its row in the summary, saying why, and no page.
TEST_F(Report, AFileThatCannotBeMeasuredIsNamedInTheSummary) {
  const auto audio = cli::writeSine(dir / "tone.wav", -23.0, 2.0);
  const fs::path pdf = dir / "partly.pdf";
  const cli::CliRun r = cli::runCli(
      {"--report", pdf.string(), (dir / "absent.wav").string(), audio.string()}, dir.path());
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(pageCount(pdf, dir.path()), 2) << "the summary and the measured file's page";
  const std::string summary = pdfText(pdf, dir.path(), 1);
  EXPECT_NE(summary.find("Summary: 2 files, 1 not measured"), std::string::npos) << summary;
  EXPECT_TRUE(std::regex_search(
      summary, std::regex("absent\\.wav +NOT MEASURED: file not found or\\s+unreadable")))
      << summary;
  EXPECT_TRUE(std::regex_search(summary, std::regex("tone\\.wav +-23\\.0 LUFS"))) << summary;
}

TEST_F(Report, NoFileMeasuredWritesNoReport) {
  const fs::path pdf = dir / "none.pdf";
  const cli::CliRun r =
      cli::runCli({"--report", pdf.string(), (dir / "absent.wav").string()}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write the report"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no file was measured"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(Report, QtIsLoadedOnlyForAReport) {
  const auto audio = cli::writeSine(dir / "tone.wav", -23.0, 1.0);
  const fs::path pdf = dir / "r.pdf";
  cli::CliRun without;
  cli::CliRun with;
  {
    LoaderTrace trace;
    without = cli::runCli({audio.string()}, dir.path());
    with = cli::runCli({"--report", pdf.string(), audio.string()}, dir.path());
  }
  EXPECT_EQ(without.status, 0);
  EXPECT_EQ(with.status, 0);
  EXPECT_EQ(without.err.find("libQt6"), std::string::npos) << "a plain run loads no Qt";
  // Nor, never playing, the playback's sound library.
  EXPECT_EQ(without.err.find("libSDL2"), std::string::npos) << "a plain run loads no SDL";
  EXPECT_NE(with.err.find("libQt6Gui"), std::string::npos) << "the report's module loads it";
  EXPECT_TRUE(fs::exists(pdf));
}

TEST_F(Report, ReportNeedsAFile) {
  const auto audio = cli::writeSine(dir / "tone.wav", -23.0, 1.0);
  const cli::CliRun r = cli::runCli({"--report=", audio.string()}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--report needs a file"), std::string::npos) << r.err;
  // "-" is standard output, where the results go: refused, no file named "-" written.
  const cli::CliRun dash = cli::runCli({"--report", "-", audio.string()}, dir.path());
  EXPECT_EQ(dash.status, 2);
  EXPECT_NE(dash.err.find("--report writes a PDF file"), std::string::npos) << dash.err;
  EXPECT_FALSE(fs::exists("-"));  // the analyser runs in this process's folder
  // A file named "-" is written when asked for by a path.
  const cli::CliRun named =
      cli::runCli({"--report", (dir / "-").string(), audio.string()}, dir.path());
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_TRUE(fs::exists(dir / "-"));
}

}  // namespace
