// quorl_bench_thumbnail [--in-process | --process-per-file] [--stop-after MS]
// [--height H] FILE...: each file's thumbnail made as the folder store makes
// it (the SVG extractor for *.svg, the image extractor for the rest: in the
// serving child program, started once and given file after file), one after
// the other, with what each took: wall and CPU time (this process and the
// children collected so far) and the most memory it held (this process's
// peak, or the largest child's collected so far). A child is collected when
// it is ended: after a cut-off or a stop, and after the last file, when the
// children are ended as at the program's end; so the last line, and the
// summary, count the whole run (run one file a process for a file's own).
// --in-process makes them as the child does, in this process, unbounded;
// --process-per-file starts a child for every file, as the program did
// before its child served more than one.
// With --stop-after, the stop byte is set that long after each file's start,
// and the time from the stop to the return is printed.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "extractors/ImageExtractors.h"
#include "extractors/SvgExtractors.h"
#include "extractors/ThumbnailChild.h"

namespace {

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double CpuMs(int who) {
  rusage usage;
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

long PeakKb(int who) {
  rusage usage;
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

// This process's peak resident size starts again from what it holds now.
void ResetPeak() {
  if (FILE* f = fopen("/proc/self/clear_refs", "w")) {
    fputs("5", f);
    fclose(f);
  }
}

long OwnPeakKb() {
  long kb = 0;
  if (FILE* f = fopen("/proc/self/status", "r")) {
    char line[256];
    while (fgets(line, sizeof line, f))
      if (strncmp(line, "VmHWM:", 6) == 0) kb = atol(line + 6);
    fclose(f);
  }
  return kb;
}

bool EndsWith(const std::string& s, const char* end) {
  const size_t n = strlen(end);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, end) == 0;
}

int32_t InProcess(const std::string& path, bool svg, int32_t height, void** blob, int32_t* size,
                  const uint8_t* stop) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return -1;
  return svg ? DrawSvgThumbnail(bytes.c_str(), bytes.size(), height, blob, size)
             : ImageThumbnailFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                       height, blob, size, stop);
}

}  // namespace

int main(int argc, char** argv) {
  int stop_after = -1;
  int height = 128;
  bool in_process = false;
  bool process_per_file = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--in-process") == 0) {
      in_process = true;
    } else if (strcmp(argv[i], "--process-per-file") == 0) {
      process_per_file = true;
    } else if (strcmp(argv[i], "--stop-after") == 0 && i + 1 < argc) {
      stop_after = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--height") == 0 && i + 1 < argc) {
      height = atoi(argv[++i]);
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty()) {
    fprintf(stderr,
            "usage: quorl_bench_thumbnail [--in-process | --process-per-file] [--stop-after MS] "
            "[--height H] FILE...\n");
    return 2;
  }
  GetImageExtractors()[0].options[0].wide.integer = height;
  GetSvgExtractors()[0].options[0].wide.integer = height;
  if (process_per_file) {
    ThumbnailBounds bounds = DefaultThumbnailBounds();
    bounds.most_files = 1;
    SetThumbnailBounds(bounds);
  }
  std::vector<double> walls;
  double wall_total = 0, cpu_total = 0, worst_stop = 0;
  long peak_most = 0;
  int made = 0;
  printf("%-40s %10s %9s %9s %9s %9s\n", "file", "result", "wall ms", "cpu ms", "peak MiB",
         "stop ms");
  for (const std::string& path : files) {
    const bool svg = EndsWith(path, ".svg");
    uint8_t stop = 0;
    ResetPeak();
    const long children_before = PeakKb(RUSAGE_CHILDREN);
    const double cpu0 = CpuMs(RUSAGE_SELF) + CpuMs(RUSAGE_CHILDREN);
    const double t0 = NowMs();
    std::atomic<double> stopped_at{0};
    std::atomic<bool> done{false};
    std::thread stopper;
    if (stop_after >= 0)
      stopper = std::thread([&] {
        while (!done.load() && NowMs() - t0 < stop_after)
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (done.load()) return;
        stopped_at = NowMs();
        __atomic_store_n(&stop, uint8_t(1), __ATOMIC_RELEASE);
      });
    void* blob = nullptr;
    int32_t size = 0;
    const int32_t result = in_process ? InProcess(path, svg, height, &blob, &size, &stop)
                           : svg      ? ExtractSvgThumbnail(path.c_str(), &blob, &size, &stop)
                                      : ExtractImageThumbnail(path.c_str(), &blob, &size, &stop);
    const double t1 = NowMs();
    done = true;
    if (stopper.joinable()) stopper.join();
    if (&path == &files.back()) EndThumbnailChildren();
    const double cpu = CpuMs(RUSAGE_SELF) + CpuMs(RUSAGE_CHILDREN) - cpu0;
    const long children = PeakKb(RUSAGE_CHILDREN);
    const long peak = std::max(OwnPeakKb(), children > children_before ? children : 0L);
    char outcome[32];
    if (result == 0 && blob && size >= 8) {
      int16_t w, h;
      memcpy(&w, static_cast<uint8_t*>(blob) + 4, 2);
      memcpy(&h, static_cast<uint8_t*>(blob) + 6, 2);
      snprintf(outcome, sizeof outcome, "%dx%d", w, h);
      made++;
    } else {
      snprintf(outcome, sizeof outcome, "%s",
               result == kExtractCutOff ? "cut-off"
               : stop                   ? "stopped"
                                        : "none");
    }
    free(blob);
    const double stop_ms = stopped_at.load() > 0 ? t1 - stopped_at.load() : 0;
    worst_stop = std::max(worst_stop, stop_ms);
    std::string name = path.size() > 40 ? "..." + path.substr(path.size() - 37) : path;
    printf("%-40s %10s %9.1f %9.1f %9.1f %9.1f\n", name.c_str(), outcome, t1 - t0, cpu,
           double(peak) / 1024, stop_ms);
    walls.push_back(t1 - t0);
    wall_total += t1 - t0;
    cpu_total += cpu;
    peak_most = std::max(peak_most, peak);
  }
  std::sort(walls.begin(), walls.end());
  printf(
      "%zu files, %d thumbnails: wall per file median %.1f ms, mean %.1f ms, max %.1f ms; "
      "CPU per file mean %.1f ms; peak %.1f MiB",
      files.size(), made, walls[walls.size() / 2], wall_total / double(files.size()), walls.back(),
      cpu_total / double(files.size()), double(peak_most) / 1024);
  if (stop_after >= 0) printf("; slowest return after a stop %.1f ms", worst_stop);
  printf("\n");
  return 0;
}
