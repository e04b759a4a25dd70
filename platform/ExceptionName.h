// SPDX-License-Identifier: MIT
// The class name of a caught exception as a person reads it: "EPrivilege", not "10EPrivilege".
#pragma once

#include <QString>

#include <exception>

QString ExceptionClassName(const std::exception& E);
