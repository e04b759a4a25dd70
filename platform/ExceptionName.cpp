// SPDX-License-Identifier: MIT
#include "ExceptionName.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

// Demangles the exception's dynamic type name and strips its enclosing scopes; ExceptionText puts
// the result before the message.
QString ExceptionClassName(const std::exception& E) {
    const char* mangled = typeid(E).name();
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    // Drop namespaces, but not the "::" inside template arguments.
    const qsizetype templateStart = name.indexOf(QLatin1Char('<'));
    const QString head = templateStart < 0 ? name : name.left(templateStart);
    // For "a::B<c::D>" the head is "a::B", the last scope is at 1, and mid(3) gives "B<c::D>".
    const qsizetype lastScope = head.lastIndexOf(QLatin1String("::"));
    return lastScope < 0 ? name : name.mid(lastScope + 2);
}

QString ExceptionText(const std::exception& E) {
    return ExceptionClassName(E) + QStringLiteral(": ") + QString::fromUtf8(E.what());
}
