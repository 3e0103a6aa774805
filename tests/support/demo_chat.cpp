#include "support/demo_chat.h"

#include "support/demo_service.h"

namespace testsupport {

void installDemoChat(DemoService& demo)
{
    (void)demo;
}

} // namespace testsupport
