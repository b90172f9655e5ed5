/*
 * Steps run strictly in the order added, at most one per idle call, so a later condition is not
 * tested early.
 */
#include "UserScript.h"

UserScript& UserScript::Then(std::string what, std::function<bool()> ready,
                             std::function<void()> act) {
    m_steps.push_back(Step{std::move(what), std::move(ready), std::move(act)});
    return *this;
}

UserScript& UserScript::Do(std::string what, std::function<void()> act) {
    return Then(
        std::move(what), [] { return true; }, std::move(act));
}

bool UserScript::OnIdle() {
    if (Finished()) return false;
    Step& step = m_steps[m_next];
    if (step.ready && !step.ready()) return false;
    // Advanced before acting, so an idle call from inside the action meets the next step, not this
    // one again.
    ++m_next;
    if (step.act) step.act();
    return true;
}

std::string UserScript::Waiting() const {
    return Finished() ? std::string() : m_steps[m_next].what;
}

void UserScript::Clear() {
    m_steps.clear();
    m_next = 0;
}
