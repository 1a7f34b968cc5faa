/*
 * Returns a literal that repeats the product_name and version constants; change them together.
 */
#include "core/identity.hpp"

namespace kalemo::identity {

std::string_view display_name() { return "Kalemo 0.1.12"; }

}  // namespace kalemo::identity
