// Compiles with every standard library we build with, whose <vector> brings
// std::max, but does not include <algorithm>, which declares it.
#include <vector>

int Largest(const std::vector<int>& v) { return std::max(v[0], v[1]); }
