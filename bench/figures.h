// Figures: the samples a benchmark program measured (one per run), their median and spread, and a
// figures file through which programs run in separate processes hand them to one summary.
//
//   bench::Figures f;
//   f.Add("framework/read", "MB_per_s", 141.2);       // once per run
//   f.Median("framework/read", "MB_per_s");            // 0 when nothing was measured
//   f.AppendTo("run/figures.txt");                     // "<name> <counter> <median> <min> <max>" lines
//   bench::Figures all = bench::Figures::Load("run/figures.txt");
//
// A ratio of two figures is shown as the ratio of the medians, with the range [min a / max b,
// max a / min b] as its spread.
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

class Figures {
 public:
  struct Stat {
    double median = 0, min = 0, max = 0;
    bool present = false;
  };

  void Add(const std::string& name, const std::string& counter, double value) {
    samples_[name][counter].push_back(value);
  }

  Stat Get(const std::string& name, const std::string& counter) const {
    auto n = stats_.find(name);
    if (n != stats_.end()) {
      auto c = n->second.find(counter);
      if (c != n->second.end()) return c->second;
    }
    auto s = samples_.find(name);
    if (s == samples_.end()) return {};
    auto c = s->second.find(counter);
    if (c == s->second.end() || c->second.empty()) return {};
    std::vector<double> v = c->second;
    std::sort(v.begin(), v.end());
    const size_t k = v.size();
    const double median = k % 2 ? v[k / 2] : (v[k / 2 - 1] + v[k / 2]) / 2;
    return {median, v.front(), v.back(), true};
  }
  double Median(const std::string& name, const std::string& counter) const { return Get(name, counter).median; }

  // "1.23x [1.20-1.25]" for a / b, or "n/a" when either is missing.
  std::string Ratio(const Stat& a, const Stat& b) const {
    if (!a.present || !b.present || b.median <= 0 || b.min <= 0) return "n/a";
    char line[64];
    std::snprintf(line, sizeof line, "%.2fx [%.2f-%.2f]", a.median / b.median, a.min / b.max, a.max / b.min);
    return line;
  }

  // Appends the median, min and max of every counter measured here.
  void AppendTo(const std::string& path) const {
    std::ofstream out(path, std::ios::app);
    out.precision(17);
    for (const auto& [name, counters] : samples_)
      for (const auto& [counter, values] : counters) {
        (void)values;
        const Stat s = Get(name, counter);
        out << name << ' ' << counter << ' ' << s.median << ' ' << s.min << ' ' << s.max << '\n';
      }
  }

  // The figures of a file written by AppendTo (empty when it cannot be read).
  static Figures Load(const std::string& path) {
    Figures f;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string name, counter;
      Stat s;
      if (fields >> name >> counter >> s.median >> s.min >> s.max) {
        s.present = true;
        f.stats_[name][counter] = s;
      }
    }
    return f;
  }

 private:
  std::map<std::string, std::map<std::string, std::vector<double>>> samples_;
  std::map<std::string, std::map<std::string, Stat>> stats_;  // loaded from a file
};

}  // namespace bench
