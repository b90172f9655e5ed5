// The test's user: a list of steps, each a condition to wait for and what to
// do then, run on the interface thread whenever it would block (the test
// front end's idle hook). Like a real user it acts only while the wizard
// takes input: never inside the one-second pause after a piece.
#pragma once

#include <functional>
#include <string>
#include <vector>

class UserScript {
public:
    UserScript& Then(std::string what, std::function<bool()> ready, std::function<void()> act);
    // Shorthand for a step that is ready at once.
    UserScript& Do(std::string what, std::function<void()> act);

    // The idle hook: runs the next step if it is ready; true when it did.
    bool OnIdle();
    bool Finished() const { return m_next >= m_steps.size(); }
    // The step that has not happened yet, for failure messages.
    std::string Waiting() const;
    // Gives up: no further step runs.
    void Abandon() { m_next = m_steps.size(); }
    void Clear();

private:
    struct Step {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    std::vector<Step> m_steps;
    size_t m_next = 0;
};
