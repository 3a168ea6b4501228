/* A batch as the unity build writes it: the second source compiles here only
   because the first one brought <string>, and the last only because the sources
   before it brought <vector>. The one between them names std::max without including
   <algorithm>. */

#include "../brings_string.cpp"

#include "../leans_on_batch.cpp"

#include "../uses_both.cpp"

#include "../uses_both_too.cpp"

#include "../names_max_unincluded.cpp"

#include "../leans_on_its_group.cpp"
