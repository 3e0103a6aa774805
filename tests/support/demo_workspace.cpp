#include "support/demo_workspace.h"

#include "support/demo_service.h"

namespace testsupport {

void installDemoWorkspace(DemoService& demo)
{
    (void)demo;
}

} // namespace testsupport
