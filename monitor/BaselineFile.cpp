#include "ui/MainUnit.h"

void TMainForm::SaveButtonClick() {}
