// Shared pieces of the window tests: scripted dialogs, a window on a temporary home folder,
// and small PNG files written for the test.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColor>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QPushButton>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "velkaro/app/dialogs.h"
#include "velkaro/app/idle.h"
#include "velkaro/app/startup.h"
#include "velkaro/app/velkaro_app.h"

namespace velkaro::test {

// Answers every modal window from a script and records what was asked.
class FakeDialogs : public Dialogs {
public:
    struct Call {
        std::string kind;
        QString title;
        QString text;  // message text, or the initial colour of a chooser
    };

    // Scripted answers in order; a null QString (or none left) is a cancel.
    std::deque<QString> open_answers;
    std::deque<QString> color_answers;
    std::vector<Call> calls;
    FileFilters last_filters;

    std::optional<QString> open_file(QWidget*, const QString& title,
                                     const FileFilters& filters) override {
        calls.push_back({"open", title, {}});
        last_filters = filters;
        return pop(open_answers);
    }
    std::optional<QString> save_file(QWidget*, const QString& title, const FileFilters&,
                                     const QString&, const QString&, const QString&) override {
        calls.push_back({"save", title, {}});
        return std::nullopt;
    }
    std::optional<QString> choose_color(QWidget*, const QString& initial,
                                        const QString& title) override {
        calls.push_back({"color", title, initial});
        return pop(color_answers);
    }
    void information(QWidget*, const QString& title, const QString& text) override {
        calls.push_back({"info", title, text});
    }
    void error(QWidget*, const QString& title, const QString& text) override {
        calls.push_back({"error", title, text});
    }
    bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
        calls.push_back({"ask", title, text});
        return false;
    }
    // Scripted answers to "Save changes…?"; none left is Cancel.
    std::deque<SaveChoice> save_choices;
    SaveChoice ask_save_changes(QWidget*, const QString& title, const QString& text) override {
        calls.push_back({"save_changes", title, text});
        if (save_choices.empty()) return SaveChoice::Cancel;
        const SaveChoice c = save_choices.front();
        save_choices.pop_front();
        return c;
    }

private:
    static std::optional<QString> pop(std::deque<QString>& q) {
        if (q.empty()) return std::nullopt;
        const QString v = q.front();
        q.pop_front();
        if (v.isNull()) return std::nullopt;
        return v;
    }
};

// "Export figure…", waiting until the write on its worker has ended (written, failed or
// cancelled) and its message has been shown.
inline void export_and_wait(VelkaroApp& app) {
    app._export();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.export_running(); }, 120000));
}

// A w x h PNG of one colour, written as name in dir.
inline QString write_solid_png(const QTemporaryDir& dir, const QString& name, int w, int h,
                               QColor color = QColor(200, 40, 40)) {
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(color);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(img.save(path, "PNG"));
    return path;
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        dialogs = std::make_shared<FakeDialogs>();
        app = std::make_unique<VelkaroApp>(config_for_home(dir.path(), false), dialogs);
        app->show();
        flush_idle();
    }
    void TearDown() override { app.reset(); }

    // A w x h PNG of one colour in the temporary folder.
    QString write_png(const QString& name, int w, int h, QColor color = QColor(200, 40, 40)) {
        return write_solid_png(dir, name, w, h, color);
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeDialogs> dialogs;
    std::unique_ptr<VelkaroApp> app;
};

}  // namespace velkaro::test
