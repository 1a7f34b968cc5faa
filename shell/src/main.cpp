// kalemo-desktop: the application, run by the platform this program was built for.
#include "core/application.hpp"
#include "core/startup.hpp"

int main() {
    kalemo::Application app;
    return kalemo::run(app);
}
