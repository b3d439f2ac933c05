ardour {
	["type"] = "dsp",
	name = "Korvelin Test Burst",
	category = "Utility",
	license = "MIT",
	author = "Korvelin",
	description = [[The test's excitation: silence, 50 ms of noise from 0.25 s on the timeline, silence again. The samples come from the position alone, so every render of the session gets the same ones, and ardour_session.lua writes the same burst as a file for vst-render. The burst starts late because the export runs the session for a while before its first sample, while the position stands at the start.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

-- Sample t of channel c (1 or 2) at a rate: a linear congruential sequence,
-- in -0.5 to 0.5, inside the burst; 0 outside.
function burst_sample (t, c, rate)
	if t < math.floor (rate * 0.25) or t >= math.floor (rate * 0.3) then return 0 end
	local x = (t * 1103515245 + 12345 + c * 7919) % 2147483648
	return 0.5 * (x / 1073741824 - 1)
end

function dsp_run (ins, outs, n_samples)
	local pos = Session:transport_sample ()
	local rolling = Session:transport_rolling ()
	local rate = Session:nominal_sample_rate ()
	for c = 1, 2 do
		local o = outs[c]:array ()
		for i = 1, n_samples do
			local t = pos + i - 1
			o[i] = rolling and burst_sample (t, c, rate) or 0
		end
	end
end
