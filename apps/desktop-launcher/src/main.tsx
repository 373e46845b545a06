import { startLauncher } from "./app/start";
import "./styles/index.css";

startLauncher();
