/* A batch as the unity build writes it: the second source compiles here only
   because the first one brought <string>. */

#include "../brings_string.cpp"

#include "../leans_on_batch.cpp"
