#pragma once

#include <algorithm>
#include <vector>

namespace testsupport {

// The median of `values`, or -1 when there are none.
template <class T>
double median(std::vector<T> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? static_cast<double>(values[n / 2])
                    : (static_cast<double>(values[n / 2 - 1]) + static_cast<double>(values[n / 2])) / 2;
}

}  // namespace testsupport
