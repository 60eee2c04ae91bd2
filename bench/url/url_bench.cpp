// URL parse throughput on one corpus of real-world URLs and relative references, for our parser,
// GLib's g_uri_parse_relative and libcurl's URL API, measured side by side in one run.
//
// Every parser gets the same lines and the same base URL, so relative references resolve in all
// three. Each reports URLs per second; at the end the ratios ours/GLib and ours/curl are printed.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <glib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

constexpr const char* kBase = "https://docs.example.org/manual/html/index.html?lang=en";

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    std::ifstream in(URL_BENCH_CORPUS);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) out.push_back(line);
    }
    return out;
  }();
  return lines;
}

void BM_Tarnwick(benchmark::State& state) {
  const auto base = url::parse(kBase);
  const auto& lines = corpus();
  std::size_t parsed = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      auto u = url::parse(line, &*base);
      parsed += u.has_value();
      benchmark::DoNotOptimize(u);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  state.counters["parsed"] = static_cast<double>(parsed) / static_cast<double>(state.iterations());
}

void BM_GLib(benchmark::State& state) {
  GUri* base = g_uri_parse(kBase, G_URI_FLAGS_NONE, nullptr);
  const auto& lines = corpus();
  // Relaxed and encoded: the closest GLib comes to a browser-style parse, and the cheaper mode
  // (no percent-decoding of components).
  constexpr auto kFlags = static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED);
  std::size_t parsed = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      GError* error = nullptr;
      GUri* uri = g_uri_parse_relative(base, line.c_str(), kFlags, &error);
      benchmark::DoNotOptimize(uri);
      if (uri != nullptr) {
        ++parsed;
        g_uri_unref(uri);
      } else {
        g_error_free(error);
      }
    }
  }
  g_uri_unref(base);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  state.counters["parsed"] = static_cast<double>(parsed) / static_cast<double>(state.iterations());
}

void BM_Curl(benchmark::State& state) {
  CURLU* base = curl_url();
  curl_url_set(base, CURLUPART_URL, kBase, 0);
  const auto& lines = corpus();
  std::size_t parsed = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      // A copy of the base handle, so relative references resolve against it.
      CURLU* h = curl_url_dup(base);
      const CURLUcode rc = curl_url_set(h, CURLUPART_URL, line.c_str(), CURLU_NON_SUPPORT_SCHEME);
      parsed += rc == CURLUE_OK;
      benchmark::DoNotOptimize(h);
      curl_url_cleanup(h);
    }
  }
  curl_url_cleanup(base);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  state.counters["parsed"] = static_cast<double>(parsed) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_Tarnwick)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_GLib)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Curl)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

// Rates are per CPU second (Google Benchmark's default), which other work on a shared machine
// disturbs less than wall time.
// Prints the usual table and keeps each benchmark's median rate for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}  // plain text: the output goes to logs
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.aggregate_name != "median") continue;
      const auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates[run.run_name.function_name] = it->second.value;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("corpus: %zu URLs, base %s\n", corpus().size(), kBase);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  curl_global_cleanup();

  const auto& r = reporter.rates;
  for (const auto& [name, rate] : r)
    std::printf("%-12s %12.0f URLs/s (median)\n", name.c_str(), rate);
  if (r.count("BM_Tarnwick") && r.count("BM_GLib") && r.count("BM_Curl")) {
    const double ours = r.at("BM_Tarnwick");
    std::printf("ratio ours/glib: %.2f\n", ours / r.at("BM_GLib"));
    std::printf("ratio ours/curl: %.2f\n", ours / r.at("BM_Curl"));
    const double faster = std::max(r.at("BM_GLib"), r.at("BM_Curl"));
    std::printf("ratio ours/faster of the two: %.2f (goal: >= 1.00)\n", ours / faster);
  }
  return 0;
}
