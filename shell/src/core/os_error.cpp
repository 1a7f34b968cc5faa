/*
 * Code 5 with "Access denied" gives "Access denied (os error 5)".
 */
#include "core/os_error.hpp"

namespace kalemo {

std::string describe(const OsError& error) {
    return error.message + " (os error " + std::to_string(error.code) + ")";
}

}  // namespace kalemo
