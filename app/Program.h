#pragma once

#include "Forms.h"
#include "ProgramSettings.h"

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

    Forms& forms() { return forms_; }

private:
    const ProgramSettings settings;
    Forms forms_;
};
