// The main loop: one pass per opponent's move and the engine's reply.
#pragma once

[[noreturn]] void run_main_loop();
