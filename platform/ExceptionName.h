// SPDX-License-Identifier: MIT
// The class name of a caught exception as a person reads it: "EPrivilege", not "10EPrivilege".
#pragma once

#include <QString>

#include <exception>

QString ExceptionClassName(const std::exception& E);

// "EPrivilege: Privileged instruction": the class name and the message, as fault texts show them.
QString ExceptionText(const std::exception& E);
