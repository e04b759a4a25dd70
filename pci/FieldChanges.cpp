// SPDX-License-Identifier: MIT
#include "FieldChanges.h"

#include "ConfigBytes.h"
#include "platform/HexText.h"

namespace {

uint32_t SizeMask(unsigned size) {
    return size >= 4 ? ~0u : (1u << (8 * size)) - 1;
}

// The registers of `layout` within the dword at `offset`, with the part of a dword value that
// each holds.
template <typename TVisit>
void ForEachRegisterIn(const TConfigLayout& layout, unsigned offset, TVisit visit) {
    for (const TPlacedRegister& placed : layout.Registers) {
        if (placed.Offset >= offset + 4)
            break;
        if (placed.Offset >= offset)
            visit(placed, 8 * (placed.Offset - offset));
    }
}

// "PCI Express (70h)"; nothing for the header.
QString CapabilityLabel(const TCapability& capability) {
    return CapabilityName(capability.Id) + QStringLiteral(" (") + IntToHex(capability.Offset, 2) +
           QStringLiteral("h)");
}

// What the bytes of `changed` at `offset` that no register holds are: "device-specific" outside
// every capability, "Reserved" in the header, "MSI-X (A0h) +0Ch" in a capability.
QString UnknownBytes(const TConfigLayout& layout, unsigned offset) {
    if (const TCapability* capability = CapabilityAt(layout.Walk, offset))
        return CapabilityLabel(*capability) + QStringLiteral(" +") +
               IntToHex(offset - capability->Offset, 2) + QLatin1Char('h');
    return offset < 0x40 ? QStringLiteral("Reserved") : QStringLiteral("device-specific");
}

uint32_t CoveredBits(const TConfigLayout& layout, unsigned offset) {
    uint32_t covered = 0;
    ForEachRegisterIn(layout, offset, [&](const TPlacedRegister& placed, unsigned shift) {
        covered |= SizeMask(placed.Register->Size) << shift;
    });
    return covered;
}

uint32_t FieldBits(const TRegister& reg) {
    uint32_t bits = 0;
    for (const TField& field : reg.Fields)
        bits |= field.Mask();
    return bits;
}

QString RegisterBits(uint32_t bits, unsigned size) {
    return IntToHex(bits, int(2 * size)) + QLatin1Char('h');
}

} // namespace

QString OldToNew(const QString& old, const QString& now) {
    return old + QStringLiteral(" \u2192 ") + now;
}

QString TFieldChange::ValuesText() const {
    return OldToNew(FieldText(*Field, Old), FieldText(*Field, Now));
}

std::vector<TFieldChange> FieldChangesIn(const TConfigLayout& layout, unsigned offset, uint32_t old,
                                         uint32_t now, uint32_t changed) {
    std::vector<TFieldChange> changes;
    ForEachRegisterIn(layout, offset, [&](const TPlacedRegister& placed, unsigned shift) {
        const uint32_t mask = SizeMask(placed.Register->Size);
        const uint32_t bits = (changed >> shift) & mask;
        for (const TField& field : placed.Register->Fields) {
            if (field.Mask() & bits)
                changes.push_back({&placed, &field, FieldValue(field, (old >> shift) & mask),
                                   FieldValue(field, (now >> shift) & mask)});
        }
    });
    return changes;
}

QStringList ChangedFieldNames(const TConfigLayout& layout, unsigned offset, uint32_t changed) {
    QStringList names;
    ForEachRegisterIn(layout, offset, [&](const TPlacedRegister& placed, unsigned shift) {
        const TRegister& reg = *placed.Register;
        const uint32_t bits = (changed >> shift) & SizeMask(reg.Size);
        if (!bits)
            return;
        const QString name = QString::fromLatin1(reg.Name);
        for (const TField& field : reg.Fields) {
            if (field.Mask() & bits)
                names << (field.Name ? name + QStringLiteral(": ") + QLatin1String(field.Name)
                                     : name);
        }
        if (const uint32_t other = bits & ~FieldBits(reg))
            names << name + QStringLiteral(": other bits ") + RegisterBits(other, reg.Size);
    });
    if (changed & ~CoveredBits(layout, offset))
        names << UnknownBytes(layout, offset);
    return names;
}

QStringList ChangedFieldNames(const TConfigSnapshot& layoutSnapshot, unsigned offset,
                              uint32_t changed) {
    return ChangedFieldNames(ConfigLayoutOf(layoutSnapshot), offset, changed);
}

QString ChangeDescription(const TConfigLayout& layout, unsigned offset, uint32_t old, uint32_t now,
                          uint32_t changed) {
    QStringList parts;
    const TCapability* labelled = nullptr;
    ForEachRegisterIn(layout, offset, [&](const TPlacedRegister& placed, unsigned shift) {
        const TRegister& reg = *placed.Register;
        const uint32_t mask = SizeMask(reg.Size);
        const uint32_t bits = (changed >> shift) & mask;
        if (!bits)
            return;
        const uint32_t was = (old >> shift) & mask;
        const uint32_t is = (now >> shift) & mask;
        QStringList fields;
        for (const TField& field : reg.Fields) {
            if (!(field.Mask() & bits))
                continue;
            const QString change = OldToNew(FieldText(field, FieldValue(field, was)),
                                            FieldText(field, FieldValue(field, is)));
            fields << (field.Name ? QLatin1String(field.Name) + QLatin1Char(' ') + change : change);
        }
        if (const uint32_t other = bits & ~FieldBits(reg))
            fields << QStringLiteral("other bits ") + OldToNew(RegisterBits(was & other, reg.Size),
                                                               RegisterBits(is & other, reg.Size));
        QString part;
        if (!placed.InHeader() && (!labelled || labelled->Offset != placed.Capability.Offset)) {
            labelled = &placed.Capability;
            part = CapabilityLabel(placed.Capability) + QLatin1Char(' ');
        }
        parts << part + QLatin1String(reg.Name) + QStringLiteral(": ") +
                     fields.join(QStringLiteral(", "));
    });
    if (changed & ~CoveredBits(layout, offset))
        parts << UnknownBytes(layout, offset);
    return parts.join(QStringLiteral("; "));
}
