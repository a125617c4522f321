// Boost.JSON and Boost.URL compiled into the program, for builds without the Boost libraries
// themselves (the Windows cross-build uses Boost's headers only).
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>
