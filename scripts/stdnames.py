"""The standard library names a file uses, and the headers that declare them.

A compiler sees a missing include of the standard library only where its library
happens not to bring the header through another one, and that changes from release to
release (a newer library's <functional> or <memory> no longer brings <algorithm>).
So the compile checks also read each file's text: a file that names one of the names
of TABLE (std::NAME, or std::ranges::NAME for the algorithms) must read for certain
(precompiled.Reader: its own #include lines outside any #if, and those of our headers
it so includes) one of the headers that declare it, or one the standard says includes
such a header (IMPLIED).

The table holds only names that one header (or a few listed together) declares, so a
finding is always a real missing include: names declared in many headers (std::size,
std::swap, std::begin), names that differ by overload (std::move of <utility> and of
<algorithm>), and the names of types that every header drags in (std::size_t) are
left out.
"""
import re

from precompiled import code_only

# Header -> the names it declares (for the algorithms, also as std::ranges::NAME).
_DECLARED = {
    "<algorithm>": """
        adjacent_find all_of any_of binary_search clamp copy_backward copy_if count count_if
        equal equal_range fill fill_n find find_end find_first_of find_if find_if_not for_each
        for_each_n generate generate_n includes inplace_merge is_heap is_partitioned
        is_permutation is_sorted is_sorted_until lexicographical_compare lower_bound
        make_heap max max_element merge min min_element minmax minmax_element mismatch
        next_permutation none_of nth_element partial_sort partial_sort_copy partition
        partition_copy partition_point pop_heap prev_permutation push_heap remove_copy
        remove_copy_if remove_if replace replace_copy replace_copy_if replace_if reverse
        reverse_copy rotate rotate_copy sample search search_n set_difference
        set_intersection set_symmetric_difference set_union shuffle sort sort_heap
        stable_partition stable_sort transform unique unique_copy upper_bound
    """,
    "<functional>": "function bind bind_front mem_fn invoke not_fn reference_wrapper ref cref",
    "<memory>": """
        unique_ptr shared_ptr weak_ptr make_unique make_shared allocate_shared
        enable_shared_from_this static_pointer_cast dynamic_pointer_cast
        const_pointer_cast reinterpret_pointer_cast addressof align
    """,
    "<numeric>": "accumulate iota inner_product partial_sum adjacent_difference reduce gcd lcm midpoint",
    "<optional>": "optional nullopt make_optional",
    "<variant>": "variant holds_alternative get_if visit monostate",
    "<map>": "map multimap",
    "<set>": "set multiset",
    "<unordered_map>": "unordered_map unordered_multimap",
    "<unordered_set>": "unordered_set unordered_multiset",
    "<deque>": "deque",
    "<list>": "list",
    "<queue>": "queue priority_queue",
    "<stack>": "stack",
    "<array>": "array",
    "<vector>": "vector",
    "<bitset>": "bitset",
    "<tuple>": "tuple make_tuple tie forward_as_tuple tuple_cat apply",
    "<span>": "span",
    "<thread>": "thread jthread this_thread",
    "<mutex>": "mutex recursive_mutex timed_mutex lock_guard unique_lock scoped_lock call_once once_flag",
    "<condition_variable>": "condition_variable condition_variable_any",
    "<atomic>": "atomic atomic_flag atomic_thread_fence",
    "<future>": "future promise async packaged_task shared_future",
    "<chrono>": "chrono",
    "<sstream>": "stringstream istringstream ostringstream",
    "<fstream>": "fstream ifstream ofstream",
    "<iomanip>": "setw setfill setprecision put_time get_time quoted",
    "<regex>": "regex regex_match regex_search regex_replace smatch cmatch sregex_iterator",
    "<filesystem>": "filesystem",
    "<random>": "mt19937 mt19937_64 minstd_rand random_device uniform_int_distribution "
                "uniform_real_distribution normal_distribution bernoulli_distribution",
    "<limits>": "numeric_limits",
    "<stdexcept>": "runtime_error logic_error invalid_argument out_of_range range_error overflow_error "
                   "underflow_error domain_error length_error",
    "<cstring>": "memcpy memmove memset memcmp memchr strlen strcmp strncmp strchr strrchr strstr strcpy strncpy",
    "<charconv>": "from_chars to_chars",
    "<type_traits>": "is_same_v is_integral_v is_signed_v is_unsigned_v is_enum_v underlying_type_t "
                     "remove_cvref_t decay_t enable_if_t conditional_t is_trivially_copyable_v",
}

# Names that one of several headers declares.
_SHARED = {
    "initializer_list": {"<initializer_list>"},
    "pair": {"<utility>"},
    "make_pair": {"<utility>"},
    "exchange": {"<utility>"},
    "forward": {"<utility>"},
    "as_const": {"<utility>"},
    "in_place": {"<utility>"},
    "string": {"<string>"},
    "wstring": {"<string>"},
    "u16string": {"<string>"},
    "to_string": {"<string>"},
    "getline": {"<string>", "<istream>"},
    "stoi": {"<string>"},
    "stol": {"<string>"},
    "stoul": {"<string>"},
    "stoll": {"<string>"},
    "stod": {"<string>"},
    "string_view": {"<string_view>", "<string>"},
    "u16string_view": {"<string_view>", "<string>"},
}

# What the standard says a header includes (only the ones that matter to the table).
_CONTAINERS = ("<array>", "<deque>", "<forward_list>", "<list>", "<map>", "<set>", "<unordered_map>",
               "<unordered_set>", "<vector>", "<string>", "<span>")
IMPLIED = {
    "<iostream>": {"<ios>", "<streambuf>", "<istream>", "<ostream>"},
    "<sstream>": {"<istream>", "<ostream>"},
    "<fstream>": {"<istream>", "<ostream>"},
    "<istream>": {"<ostream>"},
    "<algorithm>": {"<initializer_list>"},
    "<utility>": {"<initializer_list>"},
    "<random>": {"<initializer_list>"},
    "<valarray>": {"<initializer_list>"},
    "<regex>": {"<initializer_list>", "<string>"},
    "<filesystem>": {"<string>"},
    "<string>": {"<initializer_list>", "<string_view>"},
}
for _c in _CONTAINERS:
    IMPLIED.setdefault(_c, set()).add("<initializer_list>")
# <map>, <unordered_map> and the rest declare std::pair's uses but not std::pair
# itself; every implementation brings <utility> with them, and a check that cried
# over it would only be noise.
for _c in ("<map>", "<unordered_map>"):
    IMPLIED[_c].add("<utility>")

TABLE = {}
for _header, _names in _DECLARED.items():
    for _name in _names.split():
        TABLE.setdefault(_name, set()).add(_header)
for _name, _headers in _SHARED.items():
    TABLE.setdefault(_name, set()).update(_headers)

_ALGORITHMS = set(_DECLARED["<algorithm>"].split())
# std::NAME or std::ranges::NAME, not a member (x.std::...) nor another namespace's
# std (a::std::...).
_USE = re.compile(r"(?<![\w:.>])(?:::)?std\s*::\s*(?:(ranges)\s*::\s*)?([A-Za-z_]\w*)")


def _with_implied(reads):
    """reads with the headers the standard says its system headers include."""
    out = set(reads)
    todo = [h for h in reads if h in IMPLIED]
    while todo:
        for h in IMPLIED.get(todo.pop(), ()):
            if h not in out:
                out.add(h)
                todo.append(h)
    return out


def uses(text):
    """The names of TABLE that text names (outside comments and string literals),
    each with the line it is first named on."""
    found = {}
    code = code_only(text.replace("\\\n", " \n"))
    for m in _USE.finditer(code):
        ranges, name = m.group(1), m.group(2)
        if ranges and name not in _ALGORITHMS:
            continue
        if name in TABLE and name not in found:
            found[name] = code.count("\n", 0, m.start()) + 1
    return found


def missing(text, reads):
    """The names text uses without reading for certain a header that declares them
    (reads: precompiled.Reader.reads), as (line, name, the headers that would do)."""
    have = _with_implied(reads)
    out = []
    for name, line in uses(text).items():
        if not TABLE[name] & have:
            out.append((line, name, sorted(TABLE[name])))
    return sorted(out)
