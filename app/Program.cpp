#include "Program.h"

#include "Form1.h"
#include "Form2.h"

Program::Program(const ProgramSettings& settings)
    : settings(settings)
{
    forms_.define(FormId::Form1, [this] { return new Form1(forms_, this->settings); });
    forms_.define(FormId::Form2, [this] { return new Form2(forms_, this->settings.appDir); });
}

Form1* Program::start()
{
    return qobject_cast<Form1*>(forms_.show(FormId::Form1));
}
