// The figure's undo history. Every user change that alters the figure ends up as one step
// holding the figure before and after it; undo and redo put a whole snapshot back. Steps are
// recorded when a user action has finished (a click, a committed entry, a drop, a crop, a drag
// released), by comparing the figure with the last recorded one, so the program's own writes
// (start-up, the repair passes, a layout being applied) never become steps of their own.
#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUndoCommand>

#include "velkaro/app/figure_snapshot.h"

class QUndoStack;

namespace velkaro {

class PanelWidget;
class VelkaroApp;

// One step: the figure before and after. The first redo is the change itself, already done.
class FigureStepCommand : public QUndoCommand {
public:
    using Restore = std::function<void(const FigureSnapshot&)>;
    FigureStepCommand(Restore restore, FigureSnapshot before, FigureSnapshot after,
                      const QString& text);
    void undo() override;
    void redo() override;

private:
    Restore restore_;
    FigureSnapshot before_;
    FigureSnapshot after_;
    bool done_ = true;
};

class FigureHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int kUndoLimit = 100;

    explicit FigureHistory(VelkaroApp* app);
    ~FigureHistory() override;

    QUndoStack* stack() const { return stack_; }

    // The figure as the window shows it now.
    FigureSnapshot capture() const;
    // Puts a snapshot back: settings (the grid rebuilt), panels and the dragged position.
    void restore(const FigureSnapshot& s);

    // Records the change since the last step, if there is one; text names it (derived from
    // the change when empty).
    void record(const QString& text = {});
    // Records once the current event has been handled; repeated calls make one step.
    void schedule_record();
    // Called by the window when a panel's image or crop changed.
    void panels_changed();

    // While the program itself changes the figure (opening a file) nothing is recorded; end
    // forgets every step and takes the figure as it is then as the start.
    void begin_program_change();
    void end_program_change_and_reset();

    // The swap submenu of one panel's right-click menu.
    void attach_panel(PanelWidget* panel);
    void swap_panels(int a, int b);

    bool any_image() const;
    // True when a panel holds an image now or held one at a step that can still be undone or
    // redone ("Update" empties the panels, Undo brings them back while the window is open).
    bool images_at_stake() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connect_toolbar();

    VelkaroApp* app_;
    QUndoStack* stack_;
    FigureSnapshot current_;
    bool applying_ = false;
    bool recording_ = false;
    bool pending_ = false;
    bool had_images_ = false;
};

}  // namespace velkaro
