#pragma once
// The page that gathers goals, progress and the life suggestions, tab 12. It holds no data: each row
// pushes its page above the hub, and back returns here untouched.
#include "ui/layout.h"

#include <functional>

class GrowthHub : public SubPage {
    Q_OBJECT
public:
    explicit GrowthHub(QWidget* parent = nullptr);

    // Pushes the page `make` builds onto the navigator above the hub; without one nothing opens.
    void open(const std::function<QWidget*()>& make);

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    QWidget* m_rows;
};
