#include "support/demo_home.h"

#include "support/demo_service.h"

namespace testsupport {

void installDemoHome(DemoService& demo)
{
    (void)demo;
}

} // namespace testsupport
