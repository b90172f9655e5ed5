#include "platform/ui/console/LiveMomentReader.h"

#include <cstdint>

#include "platform/ui/Control.h"
#include "platform/ui/console/ModalAnswer.h"

namespace ui::console {

std::string LiveMomentReader::KeyOf(HWND h) {
    return "c" + std::to_string(reinterpret_cast<uintptr_t>(h));
}

PageLayout LiveMomentReader::ReadPage(const Window& page, LiveMoment& m) {
    PageLayout layout = PageView::Build(page, m.width);
    for (ViewBlock& b : layout.blocks) {
        LiveBlock block{KeyOf(b.key), std::move(b.lines), false};
        const auto* c = dynamic_cast<const Control*>(FromHandle(b.key));
        if (c && !m.terminal) {
            if (c->Kind() == ControlKind::kProgress && block.lines.size() > 1)
                block.lines.resize(1);
            block.figuresMayWait = c->Kind() == ControlKind::kStatic;
        }
        m.page.push_back(std::move(block));
    }
    return layout;
}

void LiveMomentReader::ReadBox(const Window& modal, LiveMoment& m) {
    m.box = true;
    m.boxKey = KeyOf(modal.Handle());
    for (const Control* button : ModalAnswer::Buttons(modal))
        m.boxButtons.push_back(PageView::WithoutMnemonic(button->Text()));
    m.boxDefault = ModalAnswer::DefaultName(modal);
}

void LiveMomentReader::ReadEdit(const ViewItem& item, LiveMoment& m) {
    m.editing = true;
    m.editLabel = item.label;
    m.editNumber = item.kind == ItemKind::kSpinField;
    m.editLower = item.lower;
    m.editUpper = item.upper;
    const auto* c = dynamic_cast<const Control*>(FromHandle(item.control));
    m.editHasText = c && !c->Text().empty();
}

}  // namespace ui::console
