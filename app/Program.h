#pragma once

#include "app/ProgramSettings.h"
#include "windowkit/Forms.h"

class Form1;

// The process-wide set-up of the program, before its QApplication is made.
void prepareProcess();

// The running program: its windows and what it was built against.
class Program
{
public:
    explicit Program(const ProgramSettings& settings);

    // Creates the main window, running its load, and shows it.
    Form1* start();

    // Brings the program up from wherever it is (minimised, behind the notification-area
    // icon, under other programs' windows), the box or window the user must answer on top.
    void bringUp();

    windowkit::Forms& forms() { return windows; }

private:
    const ProgramSettings settings;
    windowkit::Forms windows;
};
