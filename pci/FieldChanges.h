// SPDX-License-Identifier: MIT
// What changed in a dword of configuration space, named by register and field.
#pragma once

#include "RegisterLayout.h"

#include <QString>
#include <QStringList>

// "Link Status: Link Training", "Status: Interrupt Status": each field of the dword at `offset`
// (a multiple of 4) that has a bit in `changed`, as `layoutSnapshot` lays the registers out. Bits
// in no named field are named by the register ("Link Status: other bits 0400h"); a changed dword
// outside every known register by its capability ("Vendor-Specific (48h) +04h") or as
// "device-specific".
QStringList ChangedFieldNames(const TConfigLayout& layout, unsigned offset, uint32_t changed);
QStringList ChangedFieldNames(const TConfigSnapshot& layoutSnapshot, unsigned offset,
                              uint32_t changed);

// The register(s) of the dword at `offset` and their fields with a bit in `changed`, each with
// its old and new value: "PCI Express (70h) Link Status: Current Link Speed 8 GT/s → 2.5 GT/s,
// Negotiated Link Width x8 → x1".
// "8 GT/s → 2.5 GT/s": how every change reads, old to new.
QString OldToNew(const QString& old, const QString& now);

// A named field of a register whose bits changed, with its value before and after.
struct TFieldChange {
    const TPlacedRegister* Register;
    const TField* Field;
    uint32_t Old;
    uint32_t Now;

    // "Link Status", "Current Link Speed"; "8 GT/s → 2.5 GT/s".
    QString ValuesText() const;
};

// The named fields of the dword at `offset` with a bit in `changed`, in register and bit order.
std::vector<TFieldChange> FieldChangesIn(const TConfigLayout& layout, unsigned offset, uint32_t old,
                                         uint32_t now, uint32_t changed);

QString ChangeDescription(const TConfigLayout& layout, unsigned offset, uint32_t old, uint32_t now,
                          uint32_t changed);
