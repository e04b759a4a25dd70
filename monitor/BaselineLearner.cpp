#include "ui/MainUnit.h"

void TMainForm::BaselineScanTimerTimer() {}
