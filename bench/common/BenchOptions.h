// What the benchmark programs share to read their "--name=value" options
// and to report a figure: the median, which a slow first run or a busy
// moment on a shared machine moves less than the mean.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vfbench {

class BenchOptions {
public:
    // The value of "--name=value" among argv, or `fallback`.
    static std::string Text(int argc, char** argv, const char* name, const char* fallback) {
        const size_t n = std::strlen(name);
        for (int i = 1; i < argc; ++i)
            if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
        return fallback;
    }
    static int Number(int argc, char** argv, const char* name, int fallback) {
        const size_t n = std::strlen(name);
        for (int i = 1; i < argc; ++i)
            if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=')
                return std::atoi(argv[i] + n + 1);
        return fallback;
    }
    static double Median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        const size_t mid = v.size() / 2;
        return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
    }
};

}  // namespace vfbench
