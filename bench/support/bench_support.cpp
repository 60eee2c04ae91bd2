/*
 * Turns command line text into bounded numbers and samples into order statistics, sorting copies
 * so the recorded order survives.
 */
#include "bench_support.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace bench {

void fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

double number_option(int argc, char** argv, const char* name, double fallback, double least) {
  // The first match wins, and a name in last place has no value, so it falls back. Text that is
  // not a number reads as 0 and is raised to `least`.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::max(least, std::atof(argv[i + 1]));
  return fallback;
}

int count_option(int argc, char** argv, const char* name, int fallback) {
  return static_cast<int>(number_option(argc, argv, name, fallback, 1));
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Samples::quantile(double q) const {
  if (values.empty()) return 0;
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  // With 10 samples, q = 0.99 gives index 9, while q = 1.0 gives 10, which the clamp brings back
  // to 9.
  return sorted[std::min(sorted.size() - 1,
                         static_cast<size_t>(q * static_cast<double>(sorted.size())))];
}

double Samples::mean() const {
  return values.empty() ? 0
                        : std::accumulate(values.begin(), values.end(), 0.0) /
                              static_cast<double>(values.size());
}

}  // namespace bench
