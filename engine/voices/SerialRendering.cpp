// The sample-by-sample path: every circuit of the board in turn at each internal
// sample, in the board's own node table, on the calling thread (short stretches,
// boards whose voices cannot run as independent rows, RenderPath::SampleBySample).

#include "engine/voices/VoiceEngine.h"

#include "engine/voices/BoardLines.h"

namespace vo808 {

void VoiceEngine::renderSerial(float* main, int n, float* const* voiceOutputs) noexcept
{
    const double step = 1.0 / internalHz;
    const int g = board->groupFactor();
    const int q = board->quietSampleCount();
    pulse.beginStretch();

    for (int j = 0; j < n; ++j)
    {
        for (int m = 0; m < oversampling; ++m)
        {
            const int i = j * oversampling + m;

            // The pulse's sample: its timers, the struck voices and the lines.
            const TriggerPulse::SampleEvents events = drivePulseSample(step, i == 0);
            const bool running = (events.lines & pulseRunning) != 0;

            bool anyAwake = false;
            for (const int record : internalRateRecords)
            {
                board->tickVoice(record, q);
                anyAwake = anyAwake || board->voice(record).isAwake();
            }
            for (const int record : groupRateRecords)
                anyAwake = anyAwake || board->voice(board->playedRecord(record)).isAwake();
            if (anyAwake)
                board->wakeMixer();

            board->renderGroupRateStage(mixer, recorder, true, mainBuffer.data() + m * g);
            if (running || pulse.powerLeft() > 0 || !quietNow())
                schedule.markActive(StretchPipeline::sharedStage, i);

            if (voiceOutputs != nullptr)
                keepBusLevels(m);
            if (capture.armed())
            {
                capture.keepBits(i, running, pulse.bits());
                capture.keepAll(i, board->nodes().values());
            }
        }
        emitHostSample(main, j, voiceOutputs);
    }
}

} // namespace vo808
