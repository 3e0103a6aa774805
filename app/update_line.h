#pragma once
// The last line of the settings page: the installed version and a button to check for a newer one.
#include <QtWidgets/QWidget>

class QPushButton;
class StyledText;

class UpdateVersionLine : public QWidget {
    Q_OBJECT
public:
    explicit UpdateVersionLine(QWidget* parent = nullptr);

    StyledText* versionText() const { return m_text; }
    QPushButton* checkButton() const { return m_button; }
    bool isChecking() const { return m_checking; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void render();
    void check();

    StyledText* m_text;
    QPushButton* m_button;
    QString m_version;
    bool m_checking = false;
    bool m_started = false;
};
