#pragma once
// The home overview of the demo service: the picked cards and the insights (the goals are demo_growth's).
#include <QtCore/QJsonArray>

namespace testsupport {
class DemoService;
// The cards the assistant picked for the home screen: two metric halves, a wide card and the health card.
QJsonArray demoDashboardCards();
// "/api/insights": a new, an older and a resolved insight.
void installDemoDashboard(DemoService& demo);
} // namespace testsupport
