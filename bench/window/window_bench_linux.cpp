// The whole program with its engine installed, driven through WebKitWebDriver: how long it takes
// from process start until the workspace takes input with the engine ready, how long converting
// pictures or a PDF takes through the real bridge and host, and the memory of the program and its
// web view while converting and afterwards. `convert` and `pdf` talk to an OCR server that
// answers at once (instant_server.py), so the app's own share is measured; `convert-real` and
// `pdf-real` run the real server with a recogniser that answers at once, so its analysis of each
// line, its erasure and its encoding count too. Run it under a display (commands in
// bench/README.md).
//
//   window_bench startup <program> [runs]
//   window_bench convert|convert-real <program> <pictures> [runs]
//   window_bench pdf|pdf-real <program> <pages> [runs]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "e2e/fixture_files.hpp"
#include "e2e/webdriver.hpp"
#include "fake_python.hpp"
#include "proc_stats_linux.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kAppId[] = "com.vellumorix.desktop.beta";

using vx::bench::process_start_ms;
using vx::bench::stat_fields;
using vx::e2e::resident_kib;

std::string comm_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Resident memory of the program and of its web view's processes (the WebKit helpers and what
// they start), and apart from them that of the OCR server (every other process below the program).
// The program's share is split into the host process, the web process (the page) and the other
// WebKit helpers (the network process), to tell where a rise lies.
struct Rss {
  double host_mib = 0, page_mib = 0, helpers_mib = 0, engine_mib = 0;
  double program_mib() const { return host_mib + page_mib + helpers_mib; }
};

Rss rss_of_tree(int program) {
  std::map<int, std::vector<int>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    int pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    auto fields = stat_fields(pid);
    if (fields.size() > 2) children[std::atoi(fields[2].c_str())].push_back(pid);
  }
  Rss rss;
  std::function<void(int, double&)> walk = [&](int pid, double& into) {
    into += resident_kib(pid) / 1024.0;
    for (int child : children[pid]) walk(child, into);
  };
  rss.host_mib = resident_kib(program) / 1024.0;
  for (int child : children[program]) {
    std::string name = comm_of(child);
    if (name.rfind("WebKitWeb", 0) == 0)
      walk(child, rss.page_mib);
    else if (name.rfind("WebKit", 0) == 0)
      walk(child, rss.helpers_mib);
    else
      walk(child, rss.engine_mib);
  }
  return rss;
}

// "host a, page b, network c" of a sample.
std::string parts_of(const Rss& rss) {
  char text[120];
  std::snprintf(text, sizeof text, "host %.0f, page %.0f, network %.0f", rss.host_mib, rss.page_mib, rss.helpers_mib);
  return text;
}

// Samples the tree's memory every 100 ms while it lives: the peak of the program with its web
// view together, and the peak of each of its parts on its own.
class MemoryWatch {
 public:
  explicit MemoryWatch(int program)
      : thread_([this, program] {
          while (!stop_) {
            Rss now = rss_of_tree(program);
            if (trace_ && ++samples_ % 5 == 0) {
              std::fprintf(stderr, "memory at %.1f s: %s\n", samples_ / 10.0, parts_of(now).c_str());
            }
            {
              std::lock_guard<std::mutex> lock(mutex_);
              peak_program_ = std::max(peak_program_, now.program_mib());
              peak_.host_mib = std::max(peak_.host_mib, now.host_mib);
              peak_.page_mib = std::max(peak_.page_mib, now.page_mib);
              peak_.helpers_mib = std::max(peak_.helpers_mib, now.helpers_mib);
              peak_.engine_mib = std::max(peak_.engine_mib, now.engine_mib);
            }
            std::this_thread::sleep_for(100ms);
          }
        }) {}
  ~MemoryWatch() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double peak_program() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_program_;
  }
  Rss peak_parts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  // VX_BENCH_TRACE=1 prints every half second's sample.
  const bool trace_ = std::getenv("VX_BENCH_TRACE") != nullptr;
  int samples_ = 0;
  mutable std::mutex mutex_;
  double peak_program_ = 0;
  Rss peak_;
  std::thread thread_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

std::string range(const std::vector<double>& values, int digits = 0) {
  auto [low, high] = std::minmax_element(values.begin(), values.end());
  char text[80];
  std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", digits, median(values), digits, *low, digits, *high);
  return text;
}

// True in the page once the workspace stands and no engine status is shown any more, which the
// header does only while the engine is not ready (or a job is running).
constexpr char kWorkspaceReady[] =
    "performance.getEntriesByName('vellumorix:first-route').length > 0 && "
    "location.pathname.startsWith('/workspace') && !document.querySelector('[data-testid=engine-status]')";

// Which OCR server the installation runs.
enum class Engine { Instant, Real };

// A program started with an app data folder laid out as a finished installation, whose OCR server
// answers at once, or is the real one with the test recogniser.
class InstalledProgram {
 public:
  InstalledProgram(std::string program, Engine engine)
      : program_(std::move(program)),
        home_(fs::temp_directory_path() / ("vellumorix-window-bench-" + std::to_string(getpid()))) {
    fs::remove_all(home_);
    for (const char* dir : {"data/applications", "cache", "config"}) fs::create_directories(home_ / dir);
    vx::testing::FakePython python(home_ / "fake-python");
    vx::testing::lay_out_finished_installation(python, home_ / "data" / kAppId);
    if (engine == Engine::Instant) python.script({{"server_script", VX_SOURCE_DIR "/bench/window/instant_server.py"}});
    driver_ = std::make_unique<vx::e2e::DriverProcess>(std::map<std::string, std::string>{
        {"XDG_DATA_HOME", (home_ / "data").string()},
        {"XDG_CACHE_HOME", (home_ / "cache").string()},
        {"XDG_CONFIG_HOME", (home_ / "config").string()},
        {"VELLUMORIX_OCR_TEST_RECOGNIZER", VX_SOURCE_DIR "/sidecar/tests/fake_recognizer.py"}});
  }
  ~InstalledProgram() {
    session_.reset();
    driver_.reset();
    fs::remove_all(home_);
  }

  // Opens the window; gives its pid.
  int open() {
    session_ = std::make_unique<vx::e2e::Session>(driver_->base_url(), program_);
    return vx::e2e::find_process_by_exe(program_);
  }
  vx::e2e::Session& session() { return *session_; }
  const fs::path& home() const { return home_; }

  // Waits for the engine and gives the page's time (performance.now) when the workspace stood
  // ready, seen within a frame or a change of the page, whichever comes first.
  double wait_until_ready() {
    for (auto deadline = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < deadline;) {
      nlohmann::json at =
          session_->execute_async(std::string("const ready = () => ") + kWorkspaceReady +
                                  ";"
                                  "const give = () => { if (ready()) { done(performance.now()); "
                                  "return true; } return false; };"
                                  "if (give()) return;"
                                  "const seen = new MutationObserver(() => give() && seen.disconnect());"
                                  "seen.observe(document, {subtree: true, childList: true});"
                                  "const frame = () => give() || requestAnimationFrame(frame); frame();"
                                  "setTimeout(() => done(null), 20000);");
      if (at.is_number()) return at.get<double>();
    }
    throw std::runtime_error("the engine did not become ready");
  }

  // Clicks Convert and waits for the header to say the job ended; gives the milliseconds from the
  // click to the end as the page saw them, and the header's last text with the count and mean
  // time of the page's requests by address.
  std::pair<double, std::string> convert(std::chrono::seconds timeout) {
    session_->execute(
        "window.vxBench = {phases: []};"
        "document.addEventListener('click', () => { if (window.vxBench.start === undefined) window.vxBench.start = "
        "performance.now(); }, true);"
        "const seen = new MutationObserver(() => {"
        "  const status = document.querySelector('[data-testid=engine-status]');"
        "  const text = status?.textContent ?? '';"
        "  const phase = text.replace(/[0-9]+.*$/, '');"
        "  if (phase && phase !== window.vxBench.phases.at(-1)?.[0]) window.vxBench.phases.push([phase, "
        "performance.now()]);"
        "  if (text.startsWith('PowerPoint is ready') || status?.querySelector('.bg-destructive')) {"
        "    window.vxBench.end = performance.now(); window.vxBench.text = text; seen.disconnect(); }"
        "});"
        "seen.observe(document, {subtree: true, childList: true, characterData: true, attributes: true});"
        // The page's requests from here on (large bridge payloads travel as such), to tell the
        // host's share of the time from the page's.
        "performance.clearResourceTimings(); performance.setResourceTimingBufferSize(100000);"
        "[...document.querySelectorAll('main button')].find((b) => b.textContent === 'Convert to PowerPoint')"
        "  .setAttribute('data-bench-convert', '');"
        "return null;");
    session_->click("[data-bench-convert]");
    if (!session_->wait_for("window.vxBench.end !== undefined", timeout)) throw std::runtime_error("no end in time");
    nlohmann::json bench = session_->execute(
        "const calls = {};"
        "for (const e of performance.getEntriesByType('resource')) {"
        "  const key = e.name.replace(/[?#].*$/, '').replace(/[0-9a-f-]{16,}/g, '*');"
        "  const c = calls[key] || [0, 0]; calls[key] = [c[0] + 1, c[1] + e.duration]; }"
        "return {...window.vxBench, calls};");
    std::string text = bench["text"].get<std::string>();
    // How long the header showed each stage ("Recognizing text", composing, writing, ...).
    const nlohmann::json& phases = bench["phases"];
    for (std::size_t i = 0; i + 1 < phases.size(); ++i) {
      char part[160];
      std::snprintf(part, sizeof part, "; %s %.0f ms", phases[i][0].get<std::string>().c_str(),
                    phases[i + 1][1].get<double>() - phases[i][1].get<double>());
      text += part;
    }
    for (const auto& [command, figures] : bench["calls"].items()) {
      char part[160];
      std::snprintf(part, sizeof part, "; %s %d x %.0f ms", command.c_str(), figures[0].get<int>(),
                    figures[1].get<double>() / figures[0].get<int>());
      text += part;
    }
    return {bench["end"].get<double>() - bench["start"].get<double>(), text};
  }

  // The files the conversion left in the cache and the history folder.
  std::string outputs() const {
    std::string text;
    for (const fs::path& folder : {home_ / "cache" / kAppId / "pptx", home_ / "data" / kAppId / "History"}) {
      if (!fs::is_directory(folder)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
          text += entry.path().filename().string() + " " + std::to_string(entry.file_size() / 1024) + " KiB; ";
      }
    }
    return text;
  }

 private:
  std::string program_;
  fs::path home_;
  std::unique_ptr<vx::e2e::DriverProcess> driver_;
  std::unique_ptr<vx::e2e::Session> session_;
};

int startup(const std::string& program, int runs) {
  std::vector<double> first_screen, ready;
  for (int run = 0; run < runs; ++run) {
    InstalledProgram app(program, Engine::Real);
    int pid = app.open();
    double at = app.wait_until_ready();
    nlohmann::json marks = app.session().execute(
        "return [performance.timeOrigin, performance.getEntriesByName('vellumorix:first-route')[0].startTime];");
    double start = process_start_ms(pid), origin = marks[0].get<double>();
    first_screen.push_back(origin + marks[1].get<double>() - start);
    ready.push_back(origin + at - start);
    std::printf("run %d: first screen after %.0f ms, workspace ready with the engine after %.0f ms\n", run + 1,
                first_screen.back(), ready.back());
    std::fflush(stdout);
  }
  std::printf("median (min-max): first screen %s ms, workspace ready with the engine %s ms\n",
              range(first_screen).c_str(), range(ready).c_str());
  return 0;
}

struct ConversionFigures {
  std::vector<double> per_slide, idle, peak, after, engine_peak;
};

// Opens the window, has `load` import the files, converts them and prints the figures of the run.
void convert_once(InstalledProgram& app, int slides, const std::function<void(vx::e2e::Session&)>& load,
                  ConversionFigures& figures, int run) {
  int pid = app.open();
  app.wait_until_ready();
  load(app.session());
  std::this_thread::sleep_for(2s);  // thumbnails decoded, the page idle
  Rss idle = rss_of_tree(pid);
  MemoryWatch watch(pid);
  auto [ms, text] = app.convert(std::chrono::seconds(60 + slides * 5));
  watch.stop();
  std::this_thread::sleep_for(10s);
  Rss after = rss_of_tree(pid);
  figures.per_slide.push_back(ms / slides);
  figures.idle.push_back(idle.program_mib());
  figures.peak.push_back(watch.peak_program());
  figures.after.push_back(after.program_mib());
  figures.engine_peak.push_back(watch.peak_parts().engine_mib);
  std::printf(
      "run %d: %.0f ms in all, %.1f ms per slide (\"%s\"); program and web view: %.0f MiB before (%s), peak %.0f "
      "MiB (each part's own peak: %s), %.0f MiB 10 s after (%s); OCR server peak %.0f MiB; files: %s\n",
      run + 1, ms, ms / slides, text.c_str(), idle.program_mib(), parts_of(idle).c_str(), watch.peak_program(),
      parts_of(watch.peak_parts()).c_str(), after.program_mib(), parts_of(after).c_str(), watch.peak_parts().engine_mib,
      app.outputs().c_str());
  std::fflush(stdout);
}

void print_medians(const ConversionFigures& f) {
  std::vector<double> rise, kept;
  for (std::size_t i = 0; i < f.peak.size(); ++i) {
    rise.push_back(f.peak[i] - f.idle[i]);
    kept.push_back(f.after[i] - f.idle[i]);
  }
  std::printf(
      "median (min-max): %s ms per slide; before %s MiB, peak %s MiB (+%s), 10 s after %s MiB (+%s); "
      "OCR server peak %s MiB\n",
      range(f.per_slide, 1).c_str(), range(f.idle).c_str(), range(f.peak).c_str(), range(rise).c_str(),
      range(f.after).c_str(), range(kept).c_str(), range(f.engine_peak).c_str());
}

int convert_pictures(const std::string& program, Engine engine, int count, int runs) {
  ConversionFigures figures;
  for (int run = 0; run < runs; ++run) {
    InstalledProgram app(program, engine);
    fs::path folder = app.home() / "pictures";
    std::string make = "/usr/bin/python3 " VX_SOURCE_DIR "/bench/window/make_slides.py " + folder.string() + " " +
                       std::to_string(count);
    if (std::system(make.c_str()) != 0) return 1;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    std::string chosen;
    for (const auto& name : names) chosen += (chosen.empty() ? "" : "\n") + name;
    convert_once(
        app, count,
        [&](vx::e2e::Session& session) {
          session.send_keys("input[type=file]", chosen);
          // Thumbnails load lazily: the ones out of sight never complete.
          if (!session.wait_for("document.querySelectorAll('main aside img').length === " + std::to_string(count) +
                                    " && document.querySelector('main img').complete",
                                120s))
            throw std::runtime_error("the pictures did not load");
        },
        figures, run);
  }
  print_medians(figures);
  return 0;
}

int convert_pdf(const std::string& program, Engine engine, int pages, int runs) {
  ConversionFigures figures;
  for (int run = 0; run < runs; ++run) {
    InstalledProgram app(program, engine);
    fs::path pdf = app.home() / "Deck.pdf";
    vx::e2e::write_pdf(pdf, std::vector<vx::e2e::PdfPage>(pages, {960, 540}));
    convert_once(
        app, pages,
        [&](vx::e2e::Session& session) {
          session.click("aside a[href='/workspace/pdf']");
          session.wait_for("document.querySelector('main button')?.textContent.startsWith('Choose PDF')", 10s);
          session.send_keys("input[type=file]", pdf.string());
          if (!session.wait_for(
                  "document.body.textContent.includes('Loaded " + std::to_string(pages) + " pages from PDF')", 300s))
            throw std::runtime_error("the PDF did not load");
        },
        figures, run);
  }
  print_medians(figures);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 2 ? argv[1] : "";
  bool pictures = mode == "convert" || mode == "convert-real", pdf = mode == "pdf" || mode == "pdf-real";
  if (mode != "startup" && !pictures && !pdf) {
    std::fprintf(stderr,
                 "usage: window_bench startup <program> [runs] | convert|convert-real|pdf|pdf-real <program> "
                 "<count> [runs]\n");
    return 2;
  }
  std::string program = fs::canonical(argv[2]).string();
  try {
    if (mode == "startup") return startup(program, argc > 3 ? std::atoi(argv[3]) : 5);
    Engine engine = mode.ends_with("-real") ? Engine::Real : Engine::Instant;
    int count = argc > 3 ? std::atoi(argv[3]) : 20;
    int runs = argc > 4 ? std::atoi(argv[4]) : 3;
    return pictures ? convert_pictures(program, engine, count, runs) : convert_pdf(program, engine, count, runs);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "window_bench: %s\n", failure.what());
    return 1;
  }
}
