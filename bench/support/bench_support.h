// What every benchmark program needs: ending with a reason, reading a number from its command
// line, and the quantiles of its samples.
#pragma once

#include <string>
#include <vector>

namespace bench {

// Ends the program with status 1, saying `what` on stderr after the program's name.
[[noreturn]] void fail(const std::string& what);

// The number after `name` on the command line ("--burst 50"), at least `least`; `fallback`
// when the option is not there.
double number_option(int argc, char** argv, const char* name, double fallback, double least);
// A count after `name` ("--rounds 5"), at least 1; `fallback` when the option is not there.
int count_option(int argc, char** argv, const char* name, int fallback);

// The middle of `values` (the mean of the two middle ones for an even count); 0 for none.
double median(std::vector<double> values);

struct Samples {
  std::vector<double> values;
  // The value below which the share `q` of the samples lie (0: the least, 1: the greatest).
  double quantile(double q) const;
  double median() const { return bench::median(values); }
  double p99() const { return quantile(0.99); }
  double max() const { return quantile(1.0); }
  double mean() const;
};

}  // namespace bench
