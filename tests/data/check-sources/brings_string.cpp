/*
 * Includes the two headers it uses; later batch sources inherit them.
 */
#include <string>
#include <vector>

std::string Greeting() { return "hello"; }
std::vector<int> Counts() { return {1, 2}; }
