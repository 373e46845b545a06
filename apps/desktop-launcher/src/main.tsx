// First: it sends the start-up commands (see there).
import "./app/sendStartRequests";
import { startLauncher } from "./app/start";
import "./styles/index.css";

startLauncher();
