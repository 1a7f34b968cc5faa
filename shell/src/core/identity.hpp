#pragma once
// The program's identity, fixed at build time.
#include <string_view>

namespace kalemo::identity {

inline constexpr std::string_view product_name = "Kalemo";
inline constexpr std::string_view version = "0.1.12";
inline constexpr std::string_view application_id = "com.kalemo.desktop";
inline constexpr std::string_view package_name = "kalemo-desktop";
inline constexpr std::string_view package_description = "Kalemo - Tibbi Yazim Asistani masaustu istemcisi";

}  // namespace kalemo::identity
