#pragma once

// The host's audio workgroup, for the worker threads to join, in the shape that
// newer JUCE versions give it. JUCE 7.0.5 has no workgroups and no host hands one
// over on the platforms it supports here, so a workgroup is always empty: joining
// one only releases the token. The processor keeps the plumbing (a stored group,
// one token per worker, the pool's group generation) so that a platform layer can
// fill these two classes in without touching the processor.

namespace vo808 {

class WorkgroupToken
{
public:
    // Leaves whatever workgroup the token holds.
    void reset() noexcept { joined = false; }

private:
    friend class AudioWorkgroup;
    bool joined = false;
};

class AudioWorkgroup
{
public:
    bool isValid() const noexcept { return false; }

    // Joins the calling thread to the group; the token releases it again. A
    // thread can only be in one group, so the token's previous group is left first.
    void join(WorkgroupToken& token) const noexcept
    {
        token.reset();
        token.joined = isValid();
    }
};

} // namespace vo808
