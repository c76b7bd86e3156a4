#include "Program.h"

#include "Form1.h"

Program::Program(const ProgramSettings& settings)
    : settings(settings)
{
    forms_.define(FormId::Form1, [this] { return new Form1(forms_, this->settings); });
}

Form1* Program::start()
{
    return qobject_cast<Form1*>(forms_.show(FormId::Form1));
}
