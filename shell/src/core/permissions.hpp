#pragma once
// The application-wide answer to the web view's permission requests: the microphone is granted at
// once, every other request keeps the web view's own default handling.
namespace kalemo {

enum class PermissionKind { microphone, camera, microphone_and_camera, other };
enum class PermissionDecision { allow, deny, no_decision };

constexpr PermissionDecision permission_rule(PermissionKind kind) {
    return kind == PermissionKind::microphone ? PermissionDecision::allow : PermissionDecision::no_decision;
}

}  // namespace kalemo
